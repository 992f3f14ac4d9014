// The PNG encoder of a build without libpng: orvane-cli then refuses .png
// output names before it loads anything.

#include "imaging/image_writers.h"

bool PngExportAvailable()
{
    return false;
}

bool WritePng(const DibView&, std::FILE*, std::string& error)
{
    error = "this build of orvane-cli cannot write PNG files";
    return false;
}
