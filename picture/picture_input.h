// Where a picture is loaded from: a file by name (read at offsets, so that
// its image is decoded in bands on several threads), a regular file already
// open (read the same way), a file's bytes in memory (read the same way), a
// file's bytes still arriving, which load themselves as they come, or a
// stream that can only be read in order.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class CPsdImageLoader;

// A document whose bytes are still arriving (standard input from a pipe):
// Load gives what the loader's LoadMemory gives for the whole input, and
// returns once the input has ended; ReadFailure then says why reading it
// failed (empty where it was read whole), and the load's results stand for
// nothing in that case.
class CArrivingInput {
   public:
    virtual int Load(CPsdImageLoader& loader) = 0;
    virtual const std::string& ReadFailure() const = 0;

   protected:
    ~CArrivingInput() = default;
};

struct PictureInput {
    enum class Kind { Path, OpenFile, Memory, Arriving, Stream };
    Kind kind = Kind::Path;
    std::string path;             // Path
    const void* bytes = nullptr;  // Memory: the caller's, alive for the load
    std::size_t size = 0;
    std::FILE* stream = nullptr;  // OpenFile, Stream: read from where it stands, not closed
    CArrivingInput* arriving = nullptr;  // Arriving: the caller's, alive for the load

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
    static PictureInput FromArriving(CArrivingInput* arriving)
    {
        PictureInput input;
        input.kind = Kind::Arriving;
        input.arriving = arriving;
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
