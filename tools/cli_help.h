// orvane-cli's commands as tables (their options and help texts), the usage
// lines shown with every usage error, the overview help and the version.
#pragma once

#include <string>

#include "tools/cli_options.h"

const CliCommand& InfoCommand();
const CliCommand& ExportCommand();
const CliCommand& ThumbnailCommand();

// By the command's name; null for a name that is no command.
const CliCommand* FindCliCommand(const std::string& name);

// The usage lines of every command, each ending in a newline.
const char* CliUsage();

// orvane-cli --help: the usage lines, the commands, exit statuses and
// environment variables.
std::string CliOverviewHelp();

// The project's version, as the build system gives it ("1.0.0.4").
const char* CliVersion();
