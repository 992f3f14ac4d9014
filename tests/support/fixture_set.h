// A small set of well-formed PSD files that between them reach every stage
// and every decoding branch of the loader (each colour mode, 8 and 16 bits,
// raw and run-length data, every resource the loader reads), together with a
// map of where their fields lie. The malformed-file sweep cuts and corrupts
// them; the fuzzer's seed writer starts its corpus from them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/psd_builder.h"

namespace psdtest {

// Offsets of the fields of a well-formed file, from the start of the file.
struct FieldMap {
    std::size_t colourLength = 26;
    std::size_t resourceLength = 0;
    std::size_t resourceBlocks = 0;          // first byte after the section length
    std::size_t resourceEnd = 0;             // first byte after the section
    std::vector<std::size_t> resourceSizes;  // the size field of every block
    std::size_t layerLength = 0;
    std::size_t method = 0;
    bool runLength = false;
    std::vector<std::size_t> runHeaders;  // every PackBits header byte
    // The shortest prefix of the file that still draws the picture: right
    // after the method for run-length data (which draws whatever arrived),
    // the end of the last sample the colour mode reads for raw data.
    std::size_t drawnFrom = 0;
};

struct Fixture {
    std::string name;
    Bytes bytes;
    FieldMap fields;
};

// Walks the sections of a well-formed file and records where its fields are.
FieldMap MapFields(const Bytes& file);

// The fixtures, each a few hundred bytes at most; every one loads with
// PSD_OK and draws.
std::vector<Fixture> FixtureSet();

}  // namespace psdtest

namespace psdtest {

// Whether a load's result is one of the loader's twelve status codes: PSD_OK
// or -1 to -12 without -5, which no stage returns.
inline bool IsStatusCode(int status)
{
    return status == 0 || (status >= -12 && status <= -1 && status != -5);
}

}  // namespace psdtest
