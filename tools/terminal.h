// Whether a stdio stream is a terminal, where output meant for people (a
// progress line) may go and picture bytes may not.
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE* stream);

// Whether both streams are terminals that show on one screen (the same
// terminal device; on Windows, both the console), where a line written to
// each would be read twice.
bool ShareOneTerminal(std::FILE* first, std::FILE* second);
