// Where a picture is loaded from: a file by name (read at offsets, so that
// its image is decoded in bands on several threads), a regular file already
// open (read the same way), a file's bytes in memory (read the same way), or
// a stream that can only be read in order.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct PictureInput {
    enum class Kind { Path, OpenFile, Memory, Stream };
    Kind kind = Kind::Path;
    std::string path;             // Path
    const void* bytes = nullptr;  // Memory: the caller's, alive for the load
    std::size_t size = 0;
    std::FILE* stream = nullptr;  // OpenFile, Stream: read from where it stands, not closed

    static PictureInput FromPath(std::string path)
    {
        PictureInput input;
        input.path = std::move(path);
        return input;
    }
    static PictureInput FromMemory(const void* bytes, std::size_t size)
    {
        PictureInput input;
        input.kind = Kind::Memory;
        input.bytes = bytes;
        input.size = size;
        return input;
    }
    static PictureInput FromOpenFile(std::FILE* file)
    {
        PictureInput input;
        input.kind = Kind::OpenFile;
        input.stream = file;
        return input;
    }
    static PictureInput FromStream(std::FILE* stream)
    {
        PictureInput input;
        input.kind = Kind::Stream;
        input.stream = stream;
        return input;
    }
};
