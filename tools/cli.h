// orvane-cli's commands, apart from main so that tests can run them in-process.
//
//   orvane-cli info [--json] FILE...   what one fresh load of each file found
//   orvane-cli export FILE OUT         the drawn picture as OUT (.png or .bmp)
//   orvane-cli thumbnail [-s SIZE] FILE OUT
//                                      the drawn picture shrunk to fit SIZE x SIZE
//                                      (default 256, 1 to 4096)
//   orvane-cli export -o DIR [--format png|bmp] [-j N] [-q] FILE...
//   orvane-cli thumbnail -o DIR [-s SIZE] [-j N] [-q] FILE...
//                                      every FILE into DIR (tools/batch_convert.h)
//   orvane-cli --version, --help, COMMAND --help
//
// FILE "-" is standard input (`in`), OUT "-" standard output (`out`).
//
// Exit status: 0 when every file loaded with PSD_OK (and, for export and
// thumbnail, its picture was drawn and written), 1 otherwise, 2 for a usage
// error or an environment variable the loader cannot take.
#pragma once

#include <cstdio>

enum CliExit : int {
    CLI_OK = 0,
    CLI_FAILED = 1,
    CLI_USAGE = 2,
};

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err, std::FILE* in = stdin);
