// A COM stream over an open stdio FILE, so that the system's encoders (which
// write to an IStream) write straight into the file the caller opened,
// without first holding the whole encoded file in memory. Windows only.
#pragma once

#include <cstdio>

#include <objidl.h>

// A new stream (one reference, for the caller to Release) whose position 0 is
// the file's position now. It writes, reads and seeks through the FILE and
// never closes it. Null when there is no memory for it.
IStream* NewStdioStream(std::FILE* file);

// The C library's errno of the stream's first failed write or seek, 0 if
// none has failed; `stream` must come from NewStdioStream.
int StdioStreamError(IStream* stream);
