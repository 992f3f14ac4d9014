// The system's own sentence for a Windows error code or HRESULT, for messages
// that people read. Windows only.
#pragma once

#include <string>

#include <windows.h>

// "Access denied", say: without the trailing full stop and line break; empty
// where the system has no text for the code.
std::string SystemErrorText(DWORD code);
