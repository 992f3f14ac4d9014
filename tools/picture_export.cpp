/*
 * Chooses PNG or BMP from a path's ending or a format's name, and writes a picture through an
 * OutputFile that the caller has already prepared. ExportPicture opens it, runs the matching
 * writer on its stream, then commits the result or abandons it.
 */
#include "tools/picture_export.h"

#include <cctype>
#include <cstring>

namespace {

// Only `text` is folded, so `lowerCase` must already be in lower case.
bool EqualNoCase(const char* text, std::size_t length, const char* lowerCase)
{
    if (std::strlen(lowerCase) != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    // The size test comes first because the subtraction would wrap for a shorter text; "a.PNG"
    // compares from offset 1.
    return text.size() >= length && EqualNoCase(text.data() + text.size() - length, length, suffix);
}

}  // namespace

ExportFormat ExportFormatFor(const std::string& path)
{
    if (EndsWithNoCase(path, ".png")) {
        return ExportFormat::Png;
    }
    if (EndsWithNoCase(path, ".bmp")) {
        return ExportFormat::Bmp;
    }
    return ExportFormat::Unknown;
}

ExportFormat ExportFormatNamed(const std::string& name)
{
    if (EqualNoCase(name.data(), name.size(), "png")) {
        return ExportFormat::Png;
    }
    if (EqualNoCase(name.data(), name.size(), "bmp")) {
        return ExportFormat::Bmp;
    }
    return ExportFormat::Unknown;
}

bool ExportPicture(const DibView& picture, ExportFormat format, OutputFile& output, std::string& error,
                   int threads)
{
    return ExportPicture(picture, format, output, error, threads, [] {});
}

bool ExportPicture(const DibView& picture, ExportFormat format, OutputFile& output, std::string& error, int threads,
                   const std::function<void()>& encoded)
{
    // Refused before Open, so no temporary file is made.
    if (format == ExportFormat::Unknown) {
        error = "the format is neither PNG nor BMP";
        return false;
    }
    if (!output.Open(error)) {
        return false;
    }
    PngWriteOptions png;
    png.threads = threads;
    const bool written = format == ExportFormat::Png ? WritePng(picture, output.Stream(), png, error)
                                                     : WriteBmp(picture, output.Stream(), error);
    if (!written) {
        output.Abandon();
        return false;
    }
    // The writer has finished with the pixels, so the caller may free them here while Commit runs;
    // `picture` must not be read afterwards. Commit can still fail after this call.
    encoded();
    return output.Commit(error);
}
