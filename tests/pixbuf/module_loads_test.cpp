// The pixbuf module loaded by gdk-pixbuf into a program built the way this
// build is: under AddressSanitizer its leak check sees every load, good and
// failed, through each entry point (the one-shot load, the size callback,
// the incremental load), repeated, and any block left at exit fails the run.
// gdk-pixbuf finds the module through a loaders cache written here in
// gdk-pixbuf-query-loaders' format, since that tool (a program without the
// sanitizers' runtime) cannot load a module built with them.

#include <gtest/gtest.h>

#include <dlfcn.h>
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/fixture_set.h"
#include "tests/support/host_stopping_files.h"

namespace {

namespace fs = std::filesystem;
using psdtest::Bytes;

struct TestFile {
    std::string path;
    bool draws;
};

std::string WriteFile(const fs::path& directory, const std::string& name, const Bytes& bytes)
{
    const fs::path path = directory / (name + ".psd");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

class PixbufModuleLoads : public ::testing::Test {
   protected:
    static void SetUpTestSuite()
    {
        // A folder of this process's own: ctest runs each test in a process
        // of its own, several at once, and each writes the whole set.
        s_directory = fs::path(ORVANE_PIXBUF_TEST_DIR) / std::to_string(getpid());
        fs::create_directories(s_directory);
        const std::string cache = (s_directory / "loaders.cache").string();
        std::ofstream out(cache, std::ios::trunc);
        out << "\"" << ORVANE_PIXBUF_MODULE << "\"\n"
            << "\"psd\" 4 \"gdk-pixbuf\" \"Adobe Photoshop document\" \"\"\n"
            << "\"image/vnd.adobe.photoshop\" \"\"\n"
            << "\"psd\" \"\"\n"
            << "\"8BPSx\\001\" \"    z \" 100\n\n";
        out.close();
        setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);

        for (const psdtest::Fixture& fixture : psdtest::FixtureSet()) {
            s_files.push_back({WriteFile(s_directory, fixture.name, fixture.bytes), true});
        }
        s_files.push_back({WriteFile(s_directory, "banded",
                                     psdtest::PsdBuilder({3, 700, 1200, 8, 3})
                                         .RunLengthImage(psdtest::PatternPlanes(3, 1200, 700, 8))
                                         .Build()),
                           true});
        s_files.push_back(
            {WriteFile(s_directory, "zip",
                       psdtest::PsdBuilder({3, 3, 5, 8, 3}).ImageData(psdtest::Be16(2)).Build()),
             false});
        Bytes shortRaw =
            psdtest::PsdBuilder({3, 3, 5, 8, 3}).RawImage(psdtest::PatternPlanes(3, 5, 3, 8)).Build();
        shortRaw.pop_back();
        s_files.push_back({WriteFile(s_directory, "undrawn", shortRaw), false});
        s_files.push_back({WriteFile(s_directory, "not_a_document", Bytes(64, 'x')), false});
        // Saved without a composite: the picture comes from the layer
        // section, which lies before the image data.
        s_files.push_back({WriteFile(s_directory, "layers_only", psdtest::ZipMaskAboveItsLayer()), true});
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_directory, ignored);
    }

    static fs::path s_directory;
    static std::vector<TestFile> s_files;
};

fs::path PixbufModuleLoads::s_directory;
std::vector<TestFile> PixbufModuleLoads::s_files;

// A loaded pixbuf (freed here) or the error (freed here); true for a pixbuf.
bool Outcome(GdkPixbuf* pixbuf, GError* error)
{
    if (pixbuf != nullptr) {
        EXPECT_EQ(error, nullptr);
        g_object_unref(pixbuf);
        return true;
    }
    EXPECT_NE(error, nullptr);
    if (error != nullptr) {
        g_error_free(error);
    }
    return false;
}

bool LoadInPieces(const std::string& path, int width, int height)
{
    gchar* data = nullptr;
    gsize size = 0;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &data, &size, nullptr));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (width > 0) {
        gdk_pixbuf_loader_set_size(loader, width, height);
    }
    GError* error = nullptr;
    bool written = true;
    for (gsize at = 0; at < size && written; at += 4096) {
        written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data) + at,
                                          std::min<gsize>(4096, size - at), &error);
    }
    if (!written) {
        g_clear_error(&error);
    }
    // After a failed write the loader is closed already; closing again only
    // repeats the error.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    g_clear_error(&error);
    const bool loaded = written && closed && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    g_object_unref(loader);
    g_free(data);
    return loaded;
}

TEST_F(PixbufModuleLoads, EveryEntryPointRepeatedGivesPicturesOrErrorsAndLeavesNothing)
{
    for (int round = 0; round < 3; ++round) {
        for (const TestFile& file : s_files) {
            SCOPED_TRACE(file.path);
            GError* error = nullptr;
            GdkPixbuf* whole = gdk_pixbuf_new_from_file(file.path.c_str(), &error);
            EXPECT_EQ(Outcome(whole, error), file.draws);
            error = nullptr;
            GdkPixbuf* shrunk = gdk_pixbuf_new_from_file_at_size(file.path.c_str(), 2, 2, &error);
            EXPECT_EQ(Outcome(shrunk, error), file.draws);
            EXPECT_EQ(LoadInPieces(file.path, 0, 0), file.draws);
            EXPECT_EQ(LoadInPieces(file.path, 1, 1), file.draws);
        }
    }
}

TEST_F(PixbufModuleLoads, ALoaderClosedHalfwayFreesWhatItGathered)
{
    const TestFile& file = s_files.front();
    gchar* data = nullptr;
    gsize size = 0;
    ASSERT_TRUE(g_file_get_contents(file.path.c_str(), &data, &size, nullptr));
    GdkPixbufLoader* halfway = gdk_pixbuf_loader_new_with_type("psd", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(halfway, reinterpret_cast<const guchar*>(data), size / 2, nullptr));
    GError* error = nullptr;
    gdk_pixbuf_loader_close(halfway, &error);
    g_clear_error(&error);
    g_object_unref(halfway);
    g_free(data);
}

// The file's bytes written into a pipe by a thread of their own, for a
// reader of the pipe's other end.
class PipedFile {
   public:
    explicit PipedFile(const std::string& path)
    {
        gchar* data = nullptr;
        gsize size = 0;
        EXPECT_TRUE(g_file_get_contents(path.c_str(), &data, &size, nullptr));
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe(ends), 0);
        m_reader = fdopen(ends[0], "rb");
        m_writer = std::thread([data, size, end = ends[1]] {
            for (gsize at = 0; at < size;) {
                const ssize_t wrote = write(end, data + at, size - at);
                if (wrote <= 0) {
                    break;  // the reader closed its end early
                }
                at += static_cast<gsize>(wrote);
            }
            close(end);
            g_free(data);
        });
    }
    ~PipedFile()
    {
        std::fclose(m_reader);
        m_writer.join();
    }
    PipedFile(const PipedFile&) = delete;
    PipedFile& operator=(const PipedFile&) = delete;

    std::FILE* Reader() const { return m_reader; }

   private:
    std::FILE* m_reader = nullptr;
    std::thread m_writer;
};

// Whether two pixbufs hold the same picture and the same profile option.
void ExpectSamePixbuf(GdkPixbuf* got, GdkPixbuf* expected)
{
    ASSERT_EQ(gdk_pixbuf_get_width(got), gdk_pixbuf_get_width(expected));
    ASSERT_EQ(gdk_pixbuf_get_height(got), gdk_pixbuf_get_height(expected));
    ASSERT_EQ(gdk_pixbuf_get_has_alpha(got), gdk_pixbuf_get_has_alpha(expected));
    const auto rowBytes =
        static_cast<std::size_t>(gdk_pixbuf_get_width(got) * gdk_pixbuf_get_n_channels(got));
    for (int y = 0; y < gdk_pixbuf_get_height(got); ++y) {
        const guchar* a =
            gdk_pixbuf_read_pixels(got) + static_cast<std::size_t>(y * gdk_pixbuf_get_rowstride(got));
        const guchar* b = gdk_pixbuf_read_pixels(expected) +
                          static_cast<std::size_t>(y * gdk_pixbuf_get_rowstride(expected));
        ASSERT_EQ(std::memcmp(a, b, rowBytes), 0) << "row " << y;
    }
    const gchar* gotProfile = gdk_pixbuf_get_option(got, "icc-profile");
    const gchar* expectedProfile = gdk_pixbuf_get_option(expected, "icc-profile");
    EXPECT_EQ(gotProfile == nullptr, expectedProfile == nullptr);
    if (gotProfile != nullptr && expectedProfile != nullptr) {
        EXPECT_STREQ(gotProfile, expectedProfile);
    }
}

// The one-shot entry point as gdk-pixbuf's generic load calls it, with a
// stream that is no regular file: every file, piped in, gives the picture
// (and the error) the same file gives by name, a file whose picture comes
// from its layers included.
TEST_F(PixbufModuleLoads, TheOneShotLoadOfAPipeIsThatOfTheFileByName)
{
    void* handle = dlopen(ORVANE_PIXBUF_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto fillVtable = reinterpret_cast<void (*)(GdkPixbufModule*)>(dlsym(handle, "fill_vtable"));
    ASSERT_NE(fillVtable, nullptr);
    GdkPixbufModule module{};
    fillVtable(&module);
    ASSERT_NE(module.load, nullptr);
    for (const TestFile& file : s_files) {
        SCOPED_TRACE(file.path);
        GError* pipedError = nullptr;
        GdkPixbuf* piped = nullptr;
        {
            PipedFile pipe(file.path);
            piped = module.load(pipe.Reader(), &pipedError);
        }
        GError* namedError = nullptr;
        GdkPixbuf* named = gdk_pixbuf_new_from_file(file.path.c_str(), &namedError);
        EXPECT_EQ(named != nullptr, file.draws);
        ASSERT_EQ(piped != nullptr, named != nullptr) << (pipedError != nullptr ? pipedError->message : "");
        if (named != nullptr) {
            ExpectSamePixbuf(piped, named);
            g_object_unref(piped);
            g_object_unref(named);
        } else {
            ASSERT_NE(pipedError, nullptr);
            ASSERT_NE(namedError, nullptr);
            EXPECT_EQ(pipedError->code, namedError->code);
            // gdk-pixbuf puts the file's name before the module's message;
            // bytes that are no document it refuses itself, by their first
            // bytes, without the module.
            if (std::strstr(namedError->message, "Photoshop document") != nullptr) {
                EXPECT_NE(std::strstr(namedError->message, pipedError->message), nullptr)
                    << pipedError->message << " / " << namedError->message;
            }
            g_error_free(pipedError);
            g_error_free(namedError);
        }
    }
    dlclose(handle);
}

}  // namespace
