#pragma once

#include "psd/psd_image_loader.h"
#include "tests/support/psd_builder.h"

namespace psdtest {

// Loads the bytes as a file through LoadFile, as a user's file is loaded.
inline int LoadBytes(CPsdImageLoader& loader, const Bytes& file)
{
    TempFile temp(file);
    return loader.LoadFile(temp.Path().c_str());
}

}  // namespace psdtest
