// Many files converted in one command: `export -o DIR` and `thumbnail -o DIR`
// write DIR/<name>.<ext> for every input, where <name> is the input's file
// name without its extension. Files run in parallel, largest first, and each
// file's load, scaling and encoding threads come from one budget of as many
// threads as there are cores, each file asking for its share of the pixels
// left to convert: neither one big file nor many small ones, nor a mix, runs
// more threads than there are cores. Every output is written whole or not at all, and a file that
// fails never stops the others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/picture_conversion.h"
#include "tools/picture_export.h"

// As many outputs as can be in the making at once and still be removed on an
// interrupt (tools/interrupt_cleanup.h).
constexpr int kMaxBatchJobs = 64;

struct BatchRequest {
    using Kind = ConversionKind;
    Kind kind = Kind::Export;
    std::vector<std::string> inputs;
    std::string outputDirectory;
    ExportFormat format = ExportFormat::Png;
    std::int32_t thumbnailSize = 256;
    int depth = 0;  // an exported PNG's bits a sample, as Conversion::depth
    std::optional<BackgroundColour> background;  // --background, as Conversion takes it
    int jobs = 0;  // files at once, at most kMaxBatchJobs; 0: the machine's cores
    bool quiet = false;
    // -n: an output that exists already is left as it is, and its input
    // reported as skipped rather than converted.
    bool noClobber = false;
    // -r: an input that is a folder stands for the documents in its tree
    // (tools/folder_walk.h), each written under DIR in the folders it lies
    // in below the one given.
    bool recursive = false;
    // For each input, once ExpandFolders has run: the folders below DIR its
    // output goes in ("" or "a/b/").
    std::vector<std::string> relativeFolders;
};

// Replaces each folder among the inputs by the documents of its tree when
// `recursive` is set, and gives every input its relative folder; false with
// `error` set when a folder of a tree cannot be read.
bool ExpandFolders(BatchRequest& request, std::string& error);

// Makes the folders below the output directory that the outputs go in;
// false with `error` set when one cannot be made.
bool MakeOutputFolders(const BatchRequest& request, std::string& error);

// The output path of every input, in order; false with `error` set when the
// output directory is not one, or when two inputs would write the same
// output: the same name (on Windows, names that differ only in letter case
// are the same), or names that reach one file (tools/output_identity.h).
bool BatchOutputPaths(const BatchRequest& request, std::vector<std::string>& outputs, std::string& error);

// Converts every input. Progress (files done of the total, the current file,
// the time taken and the time left) goes to `err` on one updating line only
// where `err` is a terminal, then a summary line (converted, skipped where
// any were, failed, time); `quiet` leaves only the failures, one line each
// with the reason. Returns 0
// when every file was converted, 1 when any failed.
int RunBatch(const BatchRequest& request, const std::vector<std::string>& outputs, std::FILE* err);
