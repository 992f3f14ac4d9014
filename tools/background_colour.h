// --background COLOUR as a user types it: #rrggbb or rrggbb in hexadecimal
// digits of any letter case, or one of a few names (kBackgroundNames), in any
// letter case, with the colours CSS gives them.
#pragma once

#include <string>

#include "imaging/flatten_over_colour.h"

// The names, as the help text and the error list them.
constexpr const char* kBackgroundNames = "white, black, grey, gray, red, green, blue";

// False when `text` is none of the forms.
bool ParseBackgroundColour(const std::string& text, BackgroundColour& colour);
