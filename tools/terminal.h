// Whether a stdio stream is a terminal, where output meant for people (a
// progress line) may go and picture bytes may not.
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE* stream);
