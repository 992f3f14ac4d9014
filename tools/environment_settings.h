// The environment variables that the loader reads, checked before a command
// loads anything: a value the loader would pass over in silence is an error
// that names the variable and what it takes.
#pragma once

#include <string>

// False with `error` set for the first variable that is set to something
// other than what the loader takes. Unset or empty variables are fine.
bool CheckLoaderEnvironment(std::string& error);
