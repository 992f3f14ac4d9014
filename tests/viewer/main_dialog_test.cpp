// The main dialog driven as a user drives it: Open, the file dialog, the
// list, the picture in the frame, failed and undrawn loads, cancelling, the
// About box, the system menu, the minimised paint and the ways to close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/user/icon_image.h"
#include "platform/user/res_file.h"
#include "platform/user/window_internal.h"
#include "tests/support/psd_builder.h"
#include "tests/viewer/dialog_driver.h"

namespace {

using psdtest::Bytes;
using psdtest::PsdBuilder;
using psdtest::PsdHeader;
using psdtest::TempFile;
using viewertest::AnswerFileDialog;
using viewertest::ClickOpen;
using viewertest::ExpectedLines;
using viewertest::FileNameField;
using viewertest::Grab;
using viewertest::ListLines;
using viewertest::RunDialog;
using viewertest::TestableDlg;

// The frame 1007 at 223, 41, 225 x 180 dialog units with base units 6 x 13.
constexpr int kFrameLeft = 335;
// A dialog unit is 6 / 4 pixels across and 13 / 8 down, rounded to the nearest with halves going
// up: 223 * 6 / 4 = 334.5 gives 335, 41 * 13 / 8 = 66.6 gives 67, 225 * 6 / 4 = 337.5 gives 338
// and 180 * 13 / 8 = 292.5 gives 293.
constexpr int kFrameTop = 67;
constexpr int kFrameWidth = 338;
constexpr int kFrameHeight = 293;
// 521 * 6 / 4 = 781.5 and 244 * 13 / 8 = 396.5 round up in the same way.
constexpr int kClientWidth = 782;  // 521 x 244 dialog units
constexpr int kClientHeight = 397;
const QRgb kBackground = qRgb(240, 240, 240);

// A COLORREF has red in its low byte and a QRgb has blue there, so the two cannot be compared
// directly. qRgb also sets the alpha to 255, which At matches.
QRgb Rgb(COLORREF colour)
{
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// An RGB image of width x height one-pixel blocks, block i of colour
// colours[i], so that each shows as a large area once scaled.
Bytes RgbBlocks(int width, int height, const std::vector<COLORREF>& colours, int resolution = 0)
{
    PsdHeader header;
    header.channels = 3;
    header.width = width;
    header.height = height;
    header.colourMode = 3;
    // One plane for each channel, filled in row order. The caller has to pass width * height
    // colours, as the count is not checked here.
    psdtest::Planes planes(3);
    for (COLORREF colour : colours) {
        planes[0].push_back(GetRValue(colour));
        planes[1].push_back(GetGValue(colour));
        planes[2].push_back(GetBValue(colour));
    }
    PsdBuilder builder(header);
    // The vertical resolution is twice the horizontal, so that swapped values would show in the
    // list: 72 is listed as 72 and 144. With 0 the file gets no resolution block.
    if (resolution > 0) {
        builder.Resource(psdtest::ResolutionBlock(static_cast<std::int16_t>(resolution),
                                                  static_cast<std::int16_t>(2 * resolution)));
    }
    return builder.RawImage(planes).Build();
}

// Six different colours, none of them the background's, so that a misplaced or missing block is
// noticed. In a 3 x 2 picture the last one, kSix[5], is the bottom right block.
const std::vector<COLORREF> kSix = {RGB(200, 0, 0),   RGB(0, 160, 0),   RGB(0, 0, 220),
                                    RGB(250, 200, 0), RGB(0, 200, 200), RGB(120, 0, 140)};

// The answer has to be queued before the click, which runs the file dialog's loop. Once this
// returns the load is over too, so a script can check its results on the next line. An empty path
// cancels the file dialog.
void Open(HWND dialog, const std::string& path)
{
    bool seen = false;
    AnswerFileDialog(path, &seen);
    ClickOpen(dialog);
    EXPECT_TRUE(seen) << "no file dialog came up";
}

// The alpha is forced to 255 so that the result compares equal to a qRgb value whatever the
// image's fourth byte holds.
QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// The picture's block (bx, by) of a columns x rows image drawn width x
// height at the frame's corner shows the block's colour at its centre.
void ExpectBlocks(const QImage& shot, int columns, int rows, int width, int height,
                  const std::vector<COLORREF>& colours)
{
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            // A block's centre is an odd multiple of half its width. For three columns in 338
            // pixels the centres are 56, 169 and 281 pixels from the frame's left edge.
            const int x = kFrameLeft + (2 * bx + 1) * width / (2 * columns);
            // Held to the last client row, 396, so that a picture running past the bottom is not
            // probed outside the image. The lower blocks of a 338-pixel square are unaffected: 67
            // + 3 * 338 / 4 = 320.
            const int y = std::min(kFrameTop + (2 * by + 1) * height / (2 * rows), kClientHeight - 1);
            EXPECT_EQ(At(shot, x, y), Rgb(colours[static_cast<std::size_t>(by * columns + bx)]))
                << "block " << bx << "," << by << " at " << x << "," << y;
        }
    }
}

// The state before a first load: the status reads -1, the list and the path are empty, and the
// inside of the frame has the dialog's background.
TEST(MainDialog, StartsWithEmptyListNoPictureAndFrameOutline)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        EXPECT_EQ(dialog.m_loadStatus, -1);
        EXPECT_TRUE(ListLines(window).empty());
        EXPECT_EQ(FileNameField(window), "");
        const QImage shot = Grab(window);
        ASSERT_EQ(shot.size(), QSize(kClientWidth, kClientHeight));
        EXPECT_EQ(At(shot, kFrameLeft + 100, kFrameTop + 100), kBackground);
        // The frame shows only its outline.
        EXPECT_EQ(At(shot, kFrameLeft, kFrameTop + 100), qRgb(100, 100, 100));
        // The far edges lie one pixel inside left + width and top + height: column 335 + 338 - 1 =
        // 672 and row 67 + 293 - 1 = 359.
        EXPECT_EQ(At(shot, kFrameLeft + kFrameWidth - 1, kFrameTop + 100), qRgb(100, 100, 100));
        EXPECT_EQ(At(shot, kFrameLeft + 100, kFrameTop + kFrameHeight - 1), qRgb(100, 100, 100));
    });
}

TEST(MainDialog, FrameRectangleFollowsTheDialogUnits)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        RECT frame;
        ASSERT_TRUE(GetWindowRect(GetDlgItem(window, IDC_PICTURE), &frame));
        // GetWindowRect answers in screen coordinates, while the constants count from the client
        // area's corner, so both corners are converted first. The pixel probes of the other tests
        // rest on these constants: if the template changes, this test shows it directly.
        POINT topLeft = {frame.left, frame.top};
        POINT bottomRight = {frame.right, frame.bottom};
        ScreenToClient(window, &topLeft);
        ScreenToClient(window, &bottomRight);
        EXPECT_EQ(topLeft.x, kFrameLeft);
        EXPECT_EQ(topLeft.y, kFrameTop);
        EXPECT_EQ(bottomRight.x - topLeft.x, kFrameWidth);
        EXPECT_EQ(bottomRight.y - topLeft.y, kFrameHeight);
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.right, kClientWidth);
        EXPECT_EQ(client.bottom, kClientHeight);
    });
}

TEST(MainDialog, OpenShowsThePathTheSixLinesAndThePicture)
{
    TempFile file(RgbBlocks(3, 2, kSix, 72));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, file.Path());
        EXPECT_EQ(dialog.m_loadStatus, PSD_OK);
        EXPECT_EQ(FileNameField(window), file.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 72, 144));
        const QImage shot = Grab(window);
        // 338 x (338 * 2 / 3 = 225), from the frame's top-left corner.
        ExpectBlocks(shot, 3, 2, kFrameWidth, 225, kSix);
        // The picture's far corner: column 336 is the last one before the outline at 337, and row
        // 224 is the last of the 225 drawn. The row after it is background again.
        EXPECT_EQ(At(shot, kFrameLeft + 336, kFrameTop + 224), Rgb(kSix[5]));
        EXPECT_EQ(At(shot, kFrameLeft + 200, kFrameTop + 225), kBackground);
    });
}

// One case: an image of columns x rows blocks and the size in pixels at which the frame must show
// it.
struct Proportions {
    int columns, rows;
    int width, height;  // as drawn
};

// googletest finds this overload by argument-dependent lookup and prints a failing case with it
// instead of the bytes of the structure.
void PrintTo(const Proportions& p, std::ostream* out)
{
    *out << p.columns << " x " << p.rows << " drawn " << p.width << " x " << p.height;
}

class PictureProportions : public ::testing::TestWithParam<Proportions> {};

TEST_P(PictureProportions, FollowTheFrameAndKeepTheImageShape)
{
    const Proportions p = GetParam();
    // Takes the first columns * rows colours, so a case can have six blocks at most. The 2 x 2
    // case uses four, and colours.back() is then the colour of its bottom right block.
    const std::vector<COLORREF> colours(kSix.begin(), kSix.begin() + p.columns * p.rows);
    TempFile file(RgbBlocks(p.columns, p.rows, colours));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, file.Path());
        const QImage shot = Grab(window);
        ExpectBlocks(shot, p.columns, p.rows, p.width, p.height, colours);
        const int lastColumn = kFrameLeft + p.width - 1;
        // A 3 x 2 picture ends at row 67 + 225 - 1 = 291. The square would end at 404, so the
        // client area's last row, 396, is taken instead.
        const int lastRow = std::min(kFrameTop + p.height, kClientHeight) - 1;
        // Inside the outline, or below the frame where the picture reaches.
        const int probeY = kFrameTop + p.height < kClientHeight ? lastRow : kClientHeight - 1;
        EXPECT_EQ(At(shot, lastColumn - 1, probeY - 1), Rgb(colours.back()));
        // A picture narrower than the frame leaves background on its right, as the widths 195 and
        // 48 do. At 338 the outline and the frame's end follow at once, and there is nothing to
        // probe.
        if (p.width < kFrameWidth - 1) {
            EXPECT_EQ(At(shot, kFrameLeft + p.width, kFrameTop + 50), kBackground);
        }
        // The same below the picture, for the heights 225 and 56. A height of 293 fills the frame
        // and one of 338 runs past it.
        if (kFrameTop + p.height < kFrameTop + kFrameHeight - 1) {
            EXPECT_EQ(At(shot, kFrameLeft + 50, kFrameTop + p.height), kBackground);
        }
    });
}

// 338 x 200 / 300 = 225.33 and 293 x 200 / 300 = 195.33 truncate; a square
// reaches 45 pixels below the frame, cut off by the client area's bottom.
INSTANTIATE_TEST_SUITE_P(MainDialog, PictureProportions,
                         ::testing::Values(Proportions{3, 2, 338, 225}, Proportions{2, 3, 195, 293},
                                           Proportions{2, 2, 338, 338}, Proportions{6, 1, 338, 56},
                                           Proportions{1, 6, 48, 293}),
                         [](const ::testing::TestParamInfo<Proportions>& param) {
                             // The shape becomes part of the test's name, as in 3x2. googletest
                             // wants these names unique and made of letters, digits and
                             // underscores.
                             return std::to_string(param.param.columns) + "x" +
                                    std::to_string(param.param.rows);
                         });

TEST(MainDialog, ListShowsDepthSixteenAndMinusOneWithoutResolution)
{
    PsdHeader header;
    header.depth = 16;
    header.width = 4;
    header.height = 5;
    // No resolution block is added, which the list shows as -1 on both lines. Width and height
    // differ, so that exchanged lines would be noticed.
    TempFile file(PsdBuilder(header).RawImage(psdtest::PatternPlanes(1, 4, 5, 16)).Build());
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, file.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(16, 4, 5, -1, -1));
    });
}

TEST(MainDialog, FailedLoadAfterAGoodOneKeepsTheLinesAndPaintsNoPictureOnceRepainted)
{
    TempFile good(RgbBlocks(3, 2, kSix, 300));
    // Nine bytes that do not start with a PSD signature, so the load stops at the header.
    TempFile bad(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'S', 'D'});
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, good.Path());
        ASSERT_EQ(dialog.m_loadStatus, PSD_OK);
        // Called for its painting, not its image: the good picture has to be on screen before the
        // failing load, or there would be nothing for the next grab to find unchanged.
        Grab(window);
        Open(window, bad.Path());
        EXPECT_EQ(dialog.m_loadStatus, PSD_ERR_HEADER);
        // The path changes although the load fails, while the list keeps the lines of the good
        // file, 300 and 600 included.
        EXPECT_EQ(FileNameField(window), bad.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 300, 600));
        // Nothing was invalidated: the earlier picture is still on screen...
        ExpectBlocks(Grab(window), 3, 2, kFrameWidth, 225, kSix);
        // ...until that part is painted again.
        InvalidateRect(window, nullptr, TRUE);
        const QImage shot = Grab(window);
        // Near the centres of the first and last blocks of the 338 x 225 picture, where red and
        // purple were shown before.
        EXPECT_EQ(At(shot, kFrameLeft + 56, kFrameTop + 56), kBackground);
        EXPECT_EQ(At(shot, kFrameLeft + 280, kFrameTop + 168), kBackground);
    });
}

TEST(MainDialog, SuccessfulLoadThatDrewNothingPaintsNoPicture)
{
    TempFile good(RgbBlocks(3, 2, kSix));
    // Indexed colour without its 768-byte colour table loads but draws nothing.
    PsdHeader header;
    header.colourMode = 2;
    header.width = 2;
    header.height = 2;
    // A single plane of 2 x 2 pixels, which is a complete image for this mode; what is left out is
    // the table that gives the indexes their colours.
    TempFile undrawn(PsdBuilder(header).RawImage(psdtest::PatternPlanes(1, 2, 2, 8)).Build());
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, good.Path());
        Grab(window);
        Open(window, undrawn.Path());
        // Loading and drawing are reported apart. The status is PSD_OK and the list shows the new
        // file, yet DrewBitmap is false, and the picture depends on that.
        ASSERT_EQ(dialog.m_loadStatus, PSD_OK);
        EXPECT_FALSE(dialog.m_loader.DrewBitmap());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 2, 2, -1, -1));
        // Unlike after a failed load, no InvalidateRect is needed here: the successful load itself
        // has the old picture erased.
        const QImage shot = Grab(window);
        EXPECT_EQ(At(shot, kFrameLeft + 56, kFrameTop + 56), kBackground);
        EXPECT_EQ(At(shot, kFrameLeft + 280, kFrameTop + 168), kBackground);
    });
}

TEST(MainDialog, CancellingTheFileDialogChangesNothing)
{
    TempFile good(RgbBlocks(3, 2, kSix, 96));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, good.Path());
        Open(window, "");
        EXPECT_EQ(dialog.m_loadStatus, PSD_OK);
        EXPECT_EQ(FileNameField(window), good.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 96, 192));
        // Asks for a full repaint, so that the picture has to be drawn again from what the dialog
        // still holds and is not merely left over on the screen.
        InvalidateRect(window, nullptr, TRUE);
        ExpectBlocks(Grab(window), 3, 2, kFrameWidth, 225, kSix);
    });
}

TEST(MainDialog, NameTypedWithoutExtensionGetsPsd)
{
    TempFile file(RgbBlocks(3, 2, kSix), ".psd");
    // Cuts off the four characters of ".psd". The path field must then show the full name again,
    // which proves that the extension was added before the load.
    const std::string typed = file.Path().substr(0, file.Path().size() - 4);
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, typed);
        EXPECT_EQ(FileNameField(window), file.Path());
        EXPECT_EQ(dialog.m_loadStatus, PSD_OK);
    });
}

// The default extension is added only to a name that has none and names no
// file: an existing file without an extension opens itself, even beside a
// file of that name with ".psd" added.
TEST(MainDialog, ExistingFileWithoutExtensionOpensItself)
{
    TempFile bare(RgbBlocks(3, 2, kSix, 72), "");
    const std::string twin = bare.Path() + ".psd";
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        // Opened first without the twin and then again beside it, so that a change in the second
        // result can come only from the twin.
        Open(window, bare.Path());
        EXPECT_EQ(FileNameField(window), bare.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 72, 144));
        {
            // The inner block closes the stream, so the twin is completely written before the
            // dialog is asked to open anything.
            std::ofstream out(twin, std::ios::binary);
            // The twin differs in shape and resolution. Had it been opened by mistake, the list
            // would show 2 x 3 with 96 and 192 instead of 3 x 2 with 72 and 144.
            const Bytes other = RgbBlocks(2, 3, kSix, 96);
            out.write(reinterpret_cast<const char*>(other.data()),
                      static_cast<std::streamsize>(other.size()));
        }
        Open(window, bare.Path());
        EXPECT_EQ(FileNameField(window), bare.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 72, 144));
    });
    // The twin was written by hand next to the temporary file, so it is removed by hand too.
    std::remove(twin.c_str());
}

// Uniform noise, one colour a pixel.
std::vector<COLORREF> Noise(int count, std::uint32_t seed)
{
    std::vector<COLORREF> colours;
    for (int i = 0; i < count; ++i) {
        // A linear congruential step. Unsigned arithmetic wraps at 32 bits by definition, so one
        // seed gives the same picture on every run.
        seed = seed * 1664525u + 1013904223u;
        // The shift binds before the mask. It drops the low eight bits, the least random ones of
        // such a generator, and leaves exactly the 24 bits of a COLORREF.
        colours.push_back(seed >> 8 & 0xFFFFFF);
    }
    return colours;
}

TEST(MainDialog, AShrunkPictureKeepsItsMeanColour)
{
    constexpr int kWidth = 900;
    constexpr int kHeight = 600;
    const std::vector<COLORREF> colours = Noise(kWidth * kHeight, 99);
    // Sums for red, green and blue over the whole source of 900 * 600 = 540000 pixels, later
    // compared as averages with what the dialog shows.
    double source[3] = {0, 0, 0};
    for (COLORREF colour : colours) {
        source[0] += GetRValue(colour);
        source[1] += GetGValue(colour);
        source[2] += GetBValue(colour);
    }
    TempFile file(RgbBlocks(kWidth, kHeight, colours));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, file.Path());
        const QImage shot = Grab(window);
        // 338 x 225, less the frame's outline, which is drawn over its edge.
        double shown[3] = {0, 0, 0};
        int pixels = 0;
        // Rows 1 to 223 and columns 1 to 336 of the picture are summed, 223 * 336 = 74928 pixels.
        // Including the grey outline would pull the average away from the picture's own.
        for (int y = kFrameTop + 1; y < kFrameTop + 224; ++y) {
            for (int x = kFrameLeft + 1; x < kFrameLeft + kFrameWidth - 1; ++x) {
                const QRgb pixel = shot.pixel(x, y);
                shown[0] += qRed(pixel);
                shown[1] += qGreen(pixel);
                shown[2] += qBlue(pixel);
                ++pixels;
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            // Uniform noise averages about 127 in each channel. A stretch mode that joins pixels
            // with AND would bring this down to about 64 with just two pixels joined, and one that
            // uses OR would raise it as far, so a tolerance of 2 tells them from true averaging.
            EXPECT_NEAR(shown[channel] / pixels, source[channel] / (kWidth * kHeight), 2.0)
                << "channel " << channel;
        }
    });
}

// A picture thinner than a pixel once scaled is not left out: it shows one
// pixel thin just inside the frame's outline, which covers its first row or
// column.
TEST(MainDialog, AThinBannerIsDrawn)
{
    const COLORREF banner = RGB(200, 30, 40);
    // Scaled to the frame's width, this picture would be 338 * 10 / 4000 = 0.8 pixels high, which
    // truncates to nothing. The tall one would be 293 * 10 / 4000 = 0.7 pixels wide.
    TempFile wide(RgbBlocks(4000, 10, std::vector<COLORREF>(4000 * 10, banner)));
    TempFile tall(RgbBlocks(10, 4000, std::vector<COLORREF>(4000 * 10, banner)));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, wide.Path());
        QImage shot = Grab(window);
        // Row 0 of the picture lies under the outline, row 1 shows the banner and row 2 is
        // background again, so the picture is drawn two pixels high. The tall banner is probed in
        // the same way by columns.
        EXPECT_EQ(At(shot, kFrameLeft + 100, kFrameTop + 1), Rgb(banner));
        EXPECT_EQ(At(shot, kFrameLeft + 100, kFrameTop + 2), kBackground);
        Open(window, tall.Path());
        shot = Grab(window);
        EXPECT_EQ(At(shot, kFrameLeft + 1, kFrameTop + 100), Rgb(banner));
        EXPECT_EQ(At(shot, kFrameLeft + 2, kFrameTop + 100), kBackground);
    });
}

// Before a load starts the dialog repaints, so that the new path shows (and
// the file dialog's picture goes) while the load runs: a paint of the file
// name field shows the new path while the loader still holds the earlier
// file.
class FieldPaints : public QObject {
   public:
    // Keeps a reference to the dialog, which therefore has to outlive this object.
    FieldPaints(const TestableDlg& dialog, std::string path) : m_dialog(dialog), m_path(std::move(path)) {}
    std::vector<int> widthsWhenShown;  // the loader's picture width at each paint showing the path

   protected:
    // Called before the field handles an event. The width in the loader's header tells which file
    // it holds at that moment: 3 for the earlier file and 2 for the next.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // The cast is unchecked and relies on the filter being installed on a QLineEdit and on
            // nothing else.
            const auto* field = static_cast<QLineEdit*>(watched);
            if (field->text().toStdString() == m_path) {
                widthsWhenShown.push_back(m_dialog.m_loader.m_header.width);
            }
        }
        // False passes the event on, so that the field still paints itself; true would swallow the
        // paint.
        return false;
    }

   private:
    const TestableDlg& m_dialog;
    std::string m_path;
};

TEST(MainDialog, RepaintsTheNewPathBeforeTheLoad)
{
    TempFile earlier(RgbBlocks(3, 2, kSix));
    // The two files differ in width, which is what the recorded paints are told apart by.
    TempFile next(RgbBlocks(2, 3, kSix));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, earlier.Path());
        Grab(window);
        QLineEdit* field = viewertest::WindowTitled(QStringLiteral("Orvane"))->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        FieldPaints paints(dialog, next.Path());
        // Installed once the earlier file is loaded and painted, so that the loader has a width of
        // 3 to report when the new path appears.
        field->installEventFilter(&paints);
        Open(window, next.Path());
        Grab(window);
        field->removeEventFilter(&paints);
        ASSERT_FALSE(paints.widthsWhenShown.empty());
        // Paints after the load record 2, so it is the first entry that counts: a 2 there would
        // mean that the path was painted too late.
        EXPECT_EQ(paints.widthsWhenShown.front(), 3) << "the path first showed after the load";
        EXPECT_EQ(dialog.m_loader.m_header.width, 2);
    });
}

// Files dropped on the dialog, as Qt delivers them, open as if chosen with
// Open: the first of them.
void DropFiles(const std::vector<std::string>& paths)
{
    QWidget* main = viewertest::WindowTitled(QStringLiteral("Orvane"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->acceptDrops());
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) {
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    }
    data.setUrls(urls);
    const QPointF at(600, 200);
    // The events go straight to the widget in the order a real drag brings them: first an enter,
    // which the dialog has to accept, then the drop at the same point.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop ends before the dialog gets WM_DROPFILES.
    QTest::qWait(50);
}

// What the handler reads from the shell's HDROP: the count, each path's
// length, the path cut to the buffer given, nothing past the last, and
// nothing once the drop is finished.
TEST(DroppedFiles, QueryAnswersAsTheShellDoes)
{
    HDROP drop = orvane::user::MakeDrop({"/tmp/first.psd", "/tmp/second one.psd"}, POINT{5, 6});
    // The index 0xFFFFFFFF asks for the number of files and not for a path.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // Without a buffer the call answers the path's length, terminator not counted: 19 for
    // "/tmp/second one.psd".
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 19u);
    char buffer[64];
    EXPECT_EQ(DragQueryFileA(drop, 1, buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, "/tmp/second one.psd");
    // Five bytes hold four characters and the terminator. The answer is the number of characters
    // copied, 4, and not the path's full length of 14.
    EXPECT_EQ(DragQueryFileA(drop, 0, buffer, 5), 4u);
    EXPECT_STREQ(buffer, "/tmp");
    EXPECT_EQ(DragQueryFileA(drop, 2, buffer, sizeof buffer), 0u);
    DragFinish(drop);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(drop);  // a second finish of the same drop is ignored
}

TEST(MainDialog, DroppedFilesOpenTheFirstAsIfChosen)
{
    // The files differ in shape and resolution, so the list shows which one was opened: 3 x 2 with
    // 72 and 144 is the first.
    TempFile first(RgbBlocks(3, 2, kSix, 72));
    TempFile second(RgbBlocks(2, 3, kSix, 96));
    TempFile bad(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'S', 'D'});
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        DropFiles({first.Path(), second.Path()});
        EXPECT_EQ(dialog.m_loadStatus, PSD_OK);
        EXPECT_EQ(FileNameField(window), first.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 72, 144));
        ExpectBlocks(Grab(window), 3, 2, kFrameWidth, 225, kSix);
        // A file that fails shows its path and changes nothing else, silently.
        DropFiles({bad.Path()});
        EXPECT_EQ(dialog.m_loadStatus, PSD_ERR_HEADER);
        EXPECT_EQ(FileNameField(window), bad.Path());
        // These are still the lines of the first drop, since the failed load brings none of its
        // own.
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 72, 144));
        EXPECT_TRUE(IsWindowVisible(window));
    });
}

// A modal dialog shows centred: the main dialog on the work area of its
// screen, the About box over the main dialog.
RECT WindowRectOf(HWND window)
{
    RECT rect{};
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
}

TEST(MainDialog, DialogsAreCentred)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        MONITORINFO monitor{};
        // GetMonitorInfo takes the structure's version from its size, which has to be filled in
        // before the call.
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
        const RECT work = monitor.rcWork;
        // The window system may add its frame only once the dialog shows,
        // after it was centred: the centres agree within that frame.
        const RECT main = WindowRectOf(window);
        // The width that a window frame adds, plus one for rounding. A window without a frame is
        // 782 wide and leaves a slack of 1.
        const int frameSlack = (main.right - main.left) - kClientWidth + 1;
        // Left plus right is twice the centre, so comparing the sums avoids halves: centres half a
        // pixel apart differ by 1 here.
        EXPECT_LE(std::abs((main.left + main.right) - (work.left + work.right)), frameSlack);
        EXPECT_LE(std::abs((main.top + main.bottom) - (work.top + work.bottom)), frameSlack);
        EXPECT_GT(main.top, work.top + 50);  // not at the corner

        RECT about{};
        // Queued first because the system command below comes back after the About box has closed.
        // The lambda measures the box from inside its loop and then sends Escape, which lets the
        // command return.
        QTimer::singleShot(0, [&about] {
            QWidget* box = viewertest::WindowTitled(QStringLiteral("About Orvane"));
            ASSERT_NE(box, nullptr);
            // The far edges are computed as left + width and top + height because QRect::right()
            // and bottom() are one less, while a RECT's right and bottom are exclusive.
            about = RECT{box->frameGeometry().left(), box->frameGeometry().top(),
                         box->frameGeometry().left() + box->frameGeometry().width(),
                         box->frameGeometry().top() + box->frameGeometry().height()};
            QTest::keyClick(box, Qt::Key_Escape);
        });
        SendMessageA(window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        // An empty rectangle here means that the box was not measured, and the comparisons below
        // would say nothing.
        ASSERT_GT(about.right - about.left, 0);
        // Both windows may carry a frame, hence twice the slack.
        EXPECT_LE(std::abs((about.left + about.right) - (main.left + main.right)), 2 * frameSlack);
        EXPECT_LE(std::abs((about.top + about.bottom) - (main.top + main.bottom)), 2 * frameSlack);
        EXPECT_GT(about.left, main.left + 50);
    });
}

// Looks for the About box every 10 ms; once it is the modal window it is
// checked and dismissed with Escape.
void DismissAboutBoxWhenShown(const std::shared_ptr<bool>& seen, int triesLeft)
{
    QWidget* about = viewertest::WindowTitled(QStringLiteral("About Orvane"));
    // A box that is visible but not yet the active modal widget counts as not there, so that
    // Escape is sent once its modal loop has it.
    if (about == nullptr || QApplication::activeModalWidget() != about) {
        if (triesLeft > 0) {
            QTimer::singleShot(10, [seen, triesLeft] { DismissAboutBoxWhenShown(seen, triesLeft - 1); });
        }
        return;
    }
    *seen = true;
    int buttons = 0;
    for (QPushButton* button : about->findChildren<QPushButton*>()) {
        EXPECT_EQ(button->text(), QStringLiteral("OK"));
        // OK has to be the default button and, as the count below shows, the box's one push
        // button.
        EXPECT_TRUE(button->isDefault());
        ++buttons;
    }
    EXPECT_EQ(buttons, 1);
    QTest::keyClick(about, Qt::Key_Escape);
}

// Runs `trigger` and reports whether an About box came up meanwhile.
bool AboutBoxOpenedBy(const std::function<void()>& trigger)
{
    // The flag is shared with the queued search, so that it exists for as long as a pending timer
    // refers to it.
    auto seen = std::make_shared<bool>(false);
    // Queued before the trigger, which may block in the box's loop. Twenty retries of 10 ms take
    // about 200 ms, less than the wait of 250 ms below. A search left running would dismiss the
    // next trigger's box and report it to the wrong flag.
    QTimer::singleShot(0, [seen] { DismissAboutBoxWhenShown(seen, 20); });
    trigger();
    // Let the search run out when nothing came up, before the next trigger.
    QTest::qWait(250);
    return *seen;
}

TEST(MainDialog, SystemCommandsSixteenToThirtyOneOpenTheAboutBox)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        // The low four bits of a system command do not count, nor does the high word. Masked with
        // 0xFFF0, the values 16, 23, 31 and 0x10010 all give 16, the About entry's id.
        for (WPARAM id : {WPARAM{16}, WPARAM{23}, WPARAM{31}, WPARAM{0x10010}}) {
            EXPECT_TRUE(AboutBoxOpenedBy([&] { SendMessageA(window, WM_SYSCOMMAND, id, 0); })) << id;
            EXPECT_TRUE(IsWindowVisible(window));
        }
        // The nearest values on either side: masked in the same way 15 gives 0, while 32 and 48
        // stay as they are, and none of these is 16.
        for (WPARAM id : {WPARAM{15}, WPARAM{32}, WPARAM{48}}) {
            EXPECT_FALSE(AboutBoxOpenedBy([&] { SendMessageA(window, WM_SYSCOMMAND, id, 0); })) << id;
        }
        EXPECT_TRUE(IsWindowVisible(window));
    });
}

TEST(MainDialog, SystemMenuEndsWithSeparatorAndAboutEntry)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        // FALSE asks for the window's own copy of the menu, which holds the added entries; TRUE
        // would reset it to the standard one.
        HMENU menu = GetSystemMenu(window, FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = GetMenuItemCount(menu);
        ASSERT_EQ(count, 4);
        char text[64];
        GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "&Move");
        EXPECT_EQ(GetMenuItemID(menu, 1), static_cast<UINT>(SC_CLOSE));
        EXPECT_TRUE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
        // Written as a number, because the id has to have its low four bits clear to survive the
        // masking of system commands.
        EXPECT_EQ(GetMenuItemID(menu, 3), 16u);
        GetMenuStringA(menu, 3, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "&About Orvane...");
    });
}

// Alt+Space pops the system menu up; its access key A chooses the About entry.
TEST(MainDialog, AltSpaceOpensTheSystemMenuAndItsAboutEntryTheAboutBox)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        QStringList entries;
        // The key press below blocks while the popup is open, so the popup is read and answered
        // from a timer. At 50 ms the search for the About box, which goes on for about 200 ms, is
        // still running when A opens it.
        QTimer::singleShot(50, [&entries] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            for (QAction* action : popup->actions()) {
                // A separator is noted as "-", so that its place in the menu can be checked along
                // with the texts.
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            QTest::keyClick(popup, Qt::Key_A);
        });
        QWidget* main = viewertest::WindowTitled(QStringLiteral("Orvane"));
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(AboutBoxOpenedBy([&] { QTest::keyClick(main, Qt::Key_Space, Qt::AltModifier); }));
        // Stops here if the popup was not read, as the indexing below needs four entries.
        ASSERT_EQ(entries.size(), 4);
        EXPECT_EQ(entries[2], QStringLiteral("-"));
        EXPECT_EQ(entries[3], QStringLiteral("&About Orvane..."));
        EXPECT_TRUE(IsWindowVisible(window));
    });
}

TEST(MainDialog, RightClickInTheBackgroundShowsTheSystemMenu)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND) {
        QWidget* main = viewertest::WindowTitled(QStringLiteral("Orvane"));
        ASSERT_NE(main, nullptr);
        bool shown = false;
        // The popup may hold up the event sent below until it closes, so the timer counts its
        // entries and closes it. Four is the size of the dialog's system menu.
        QTimer::singleShot(50, [&shown] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = popup != nullptr && popup->actions().size() == 4;
            if (popup != nullptr) {
                popup->close();
            }
        });
        // Right of the frame, which ends at column 672, and below its last row 359, but still
        // inside the client area of 782 x 397.
        const QPoint at(700, 380);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, main->mapToGlobal(at));
        QApplication::sendEvent(main, &event);
        EXPECT_TRUE(shown);
    });
}

TEST(MainDialog, MinimisedPaintDrawsTheIconCentred)
{
    // The icon DrawIcon draws: group 128's 32-pixel image of most colours.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    std::vector<orvane::res::IconGroupEntry> entries;
    ASSERT_TRUE(orvane::res::ParseIconGroup(
        static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group))),
        SizeofResource(module, group), entries));
    orvane::res::IconImage icon;
    for (const auto& entry : entries) {
        // Looks for the 32-pixel image with 24 bits a pixel among the group's entries and decodes
        // it, to have the expected pixels at hand without going through DrawIcon.
        if (entry.width == 32 && entry.bitCount == 24) {
            HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(entry.iconId), RT_ICON);
            ASSERT_TRUE(orvane::res::DecodeIconImage(
                static_cast<const std::uint8_t*>(LockResource(LoadResource(module, image))),
                SizeofResource(module, image), icon));
        }
    }
    // Without a matching entry there would be no pixels to compare, so the test ends here.
    ASSERT_EQ(icon.width, 32);

    TempFile good(RgbBlocks(3, 2, kSix));
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        Open(window, good.Path());
        // Has the picture painted before the window is minimised, so that its absence later means
        // it was erased.
        Grab(window);
        ShowWindow(window, SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(window));
        const QImage shot = Grab(window);
        // The + 1 rounds a half up: (397 - 32 + 1) / 2 = 183, where 365 / 2 would give 182.
        // Across, (782 - 32 + 1) / 2 = 375 comes out the same with or without it.
        const int x0 = (kClientWidth - 32 + 1) / 2;
        const int y0 = (kClientHeight - 32 + 1) / 2;
        ASSERT_EQ(x0, 375);
        ASSERT_EQ(y0, 183);
        int checked = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t pixel = icon.argb[static_cast<std::size_t>(y * 32 + x)];
                // An alpha of zero marks a transparent pixel, through which the background shows;
                // other pixels are expected opaque.
                const QRgb expected = (pixel >> 24) == 0 ? kBackground : (pixel | 0xFF000000u);
                if (At(shot, x0 + x, y0 + y) != expected) {
                    ADD_FAILURE() << "icon pixel " << x << "," << y;
                    // Stops at the first wrong pixel, since a shifted icon would otherwise report
                    // hundreds. This leaves the script, and RunDialog then goes on to close the
                    // dialog.
                    return;
                }
                ++checked;
            }
        }
        EXPECT_EQ(checked, 32 * 32);
        // The picture went with the erased background.
        EXPECT_EQ(At(shot, kFrameLeft + 20, kFrameTop + 20), kBackground);
        // Restoring the window brings the picture back without another load, so minimising must
        // not have discarded the bitmap.
        ShowWindow(window, SW_RESTORE);
        ExpectBlocks(Grab(window), 3, 2, kFrameWidth, 225, kSix);
    });
}

TEST(MainDialog, QueryDragIconAnswersTheApplicationIcon)
{
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        // Checked first because a null icon would equal the zero that an unanswered message
        // returns, and the comparisons below would pass for nothing.
        ASSERT_NE(dialog.m_appIcon, nullptr);
        EXPECT_EQ(SendMessageA(window, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(dialog.m_appIcon));
        EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(dialog.m_appIcon));
        EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0),
                  reinterpret_cast<LRESULT>(dialog.m_appIcon));
    });
}

// One way to end the dialog: what is done to its widget and the value DoModal must then return.
// The name becomes part of the test's name.
struct Closing {
    const char* name;
    std::function<void(QWidget*)> close;
    INT_PTR result;
};

void PrintTo(const Closing& closing, std::ostream* out)
{
    *out << closing.name;
}

class ClosingTheDialog : public ::testing::TestWithParam<Closing> {};

TEST_P(ClosingTheDialog, EndsItWithItsCommand)
{
    TestableDlg dialog;
    const INT_PTR result = RunDialog(dialog, [&](HWND) {
        QWidget* main = viewertest::WindowTitled(QStringLiteral("Orvane"));
        ASSERT_NE(main, nullptr);
        GetParam().close(main);
    });
    EXPECT_EQ(result, GetParam().result);
}

// The whole text is compared, so an ampersand marking an access key would have to be given as
// well. Without a match the answer is null.
QPushButton* ButtonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Escape, the close box, Alt+F4, the system menu's Close and the Cancel button must all end the
// dialog as a cancel. The OK button and Return in the path field must end it with IDOK.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, ClosingTheDialog,
    ::testing::Values(
        Closing{"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        Closing{"CloseBox", [](QWidget* w) { w->close(); }, IDCANCEL},
        Closing{"AltF4", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier); }, IDCANCEL},
        Closing{"OkButton", [](QWidget* w) { QTest::mouseClick(ButtonNamed(w, "OK"), Qt::LeftButton); },
                IDOK},
        Closing{"CancelButton",
                [](QWidget* w) { QTest::mouseClick(ButtonNamed(w, "Cancel"), Qt::LeftButton); }, IDCANCEL},
        Closing{"EnterInTheFileNameField",
                [](QWidget* w) {
                    // Return is pressed in the field and not on the dialog itself, so that the key
                    // has to find its way from an edit control to the default button.
                    for (QObject* child : w->children()) {
                        if (child->inherits("QLineEdit")) {
                            auto* field = static_cast<QWidget*>(child);
                            field->setFocus();
                            QTest::keyClick(field, Qt::Key_Return);
                        }
                    }
                },
                IDOK},
        Closing{"SystemClose",
                [](QWidget*) { SendMessageA(AfxGetMainWnd()->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); },
                IDCANCEL}),
    [](const ::testing::TestParamInfo<Closing>& param) { return std::string(param.param.name); });

// Alive while a picture shows: the loader's bitmap and the copy scaled from
// it at the load; each goes once another load replaces it, and both with
// the dialog.
TEST(MainDialog, NoBitmapOutlivesItsUse)
{
    TempFile first(RgbBlocks(3, 2, kSix));
    TempFile second(RgbBlocks(2, 3, kSix));
    PsdHeader header;
    header.colourMode = 2;  // indexed without its colour table: loads, draws nothing
    header.width = 2;
    header.height = 2;
    TempFile undrawn(PsdBuilder(header).RawImage(psdtest::PatternPlanes(1, 2, 2, 8)).Build());
    // The checks count from here, so objects the process already holds do not matter.
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    {
        // The inner block ends the dialog's life before the last count is taken.
        TestableDlg dialog;
        RunDialog(dialog, [&](HWND window) {
            // The first file comes round again, so that bitmaps are replaced twice in a row by
            // ones of another shape. The count has to stay at two above the start after each load.
            for (const TempFile* file : {&first, &second, &first}) {
                Open(window, file->Path());
                EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);
                EXPECT_NE(dialog.m_hScaledBitmap, nullptr);
                // The copy remembers which of the loader's bitmaps it was scaled from, and after a
                // load this must be the current one.
                EXPECT_EQ(dialog.m_hScaledFrom, dialog.m_loader.m_hBitmap);
                Grab(window);
                // After a paint this handle names the loader's bitmap as well. It refers to the
                // same object, so the count below does not rise.
                EXPECT_EQ(dialog.m_hTakenBitmap, dialog.m_loader.m_hBitmap);
                EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);
            }
            // A load that draws nothing leaves its own white bitmap and no copy.
            Open(window, undrawn.Path());
            EXPECT_EQ(dialog.m_hScaledBitmap, nullptr);
            EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 1);
            // From one bitmap back to two: a load that drew nothing does not keep the next one
            // from making its scaled copy.
            Open(window, second.Path());
            EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);
        });
    }
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

TEST(Startup, RunsTheMainDialogAndReturnsFalse)
{
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    bool shown = false;
    // InitInstance runs the dialog modally and comes back after it has closed, so the look at the
    // window and the Escape that ends it are queued first.
    QTimer::singleShot(0, [&shown] {
        QWidget* main = viewertest::WindowTitled(QStringLiteral("Orvane"));
        // The main window has to be set while the dialog runs and, as checked further down, null
        // again afterwards.
        shown = main != nullptr && AfxGetMainWnd() != nullptr && IsWindow(AfxGetMainWnd()->m_hWnd);
        if (main != nullptr) {
            QTest::keyClick(main, Qt::Key_Escape);
        }
    });
    // False tells the framework to end the program instead of entering its message loop, as the
    // dialog has already been shown and closed.
    EXPECT_FALSE(app->InitInstance());
    EXPECT_TRUE(shown);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_STREQ(app->m_pszRegistryKey, "Local AppWizard-Generated Applications");
}

TEST(Startup, FileOnTheCommandLineOpensAsIfChosen)
{
    TempFile file(RgbBlocks(3, 2, kSix, 150));
    // Writable strings, because __argv holds pointers to char. They have to live until the old
    // arguments are back in place.
    std::string program = "orvane";
    std::string path = file.Path();
    char* arguments[] = {program.data(), path.data(), nullptr};
    // The arguments belong to the whole process. Without restoring them, dialogs started by later
    // tests would find a pointer to a string that is gone.
    const int savedCount = __argc;
    char** const savedArguments = __argv;
    __argc = 2;
    __argv = arguments;
    // The arguments are in place before the dialog starts, because it is at start-up that the file
    // opens; the script itself makes no call to Open.
    TestableDlg dialog;
    RunDialog(dialog, [&](HWND window) {
        EXPECT_EQ(FileNameField(window), file.Path());
        EXPECT_EQ(ListLines(window), ExpectedLines(8, 3, 2, 150, 300));
        ExpectBlocks(Grab(window), 3, 2, kFrameWidth, 225, kSix);
    });
    __argc = savedCount;
    __argv = savedArguments;
}

}  // namespace
