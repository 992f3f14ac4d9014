// Tidying the registry after a DLL removed what it wrote: the keys it leaves
// empty go too, from the innermost up, while a key that still holds anything
// (another program's value or subkey) stops the walk there.
#pragma once

#include <windows.h>

#include <string>

// Deletes the key (below `root`) when it has neither subkeys nor values.
// True only when it deleted it: a key that holds anything, that cannot be
// read, or that is not there at all gives false, so that a walk upwards goes
// no further than the keys this DLL's removal emptied.
bool DeleteKeyIfEmpty(HKEY root, const std::wstring& key);

// Deletes `key` and then each key above it while they are empty, innermost
// first, keeping the first two levels of the path (Software\Classes, say),
// which stay whatever they hold.
void DeleteEmptyKeys(HKEY root, std::wstring key);
