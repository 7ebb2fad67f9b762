// Photos through the post-processing engine: the JPEG it makes (as exiftool reads
// it), the fisheye correction's effect on a straight-line grid, renders run at once
// against one after the other, the private temporary files, and the editor's preview.
#include <App/PostProcessing/ImagePostProcessing.h>

#include "StillFixtures.h"

#include <Patinor/ViewfinderFilters.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Drawable.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace {

using post_fixtures::Rgb;
using patinor::LensForDistortionCorrectionType;

// Black lines every 16 pixels on white.
Rgb gridLines(int x, int y) { return (x % 16 == 0 || y % 16 == 0) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }

// Makes a new filter on every call, so renders running at the same time in these tests do not
// share a filter object.
std::shared_ptr<patinor::MetalRenderFilter> lens(float strength,
                                                  LensForDistortionCorrectionType type = LensForDistortionCorrectionType::Fisheye15mm)
{
    return std::make_shared<patinor::LensCorrectionFilter>(strength, type);
}

// Lists the top level of the system's temporary directory without entering folders. Comparing two
// listings shows whether a render left an entry behind.
std::vector<std::filesystem::path> temporaryEntries()
{
    std::vector<std::filesystem::path> entries;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        entries.push_back(entry.path());
    return entries;
}

// Turning the picture and dropping the orientation tag belong together: if the tag stayed, a
// viewer would turn the upright rows a second time. The profile is the output's own, while Make
// shows that the source's metadata came along.
TEST(ImagePostProcessingRender, GivesAnUprightDisplayP3JpegWithTheSourcesMetadataAndNoOrientation)
{
    // Stored 64 x 48 and shown turned a quarter clockwise (orientation 6).
    const auto photo = post_fixtures::drawJpeg(64, 48, [](int x, int) { return x < 32 ? Rgb{250, 0, 0} : Rgb{0, 0, 250}; },
                                               true, 6);
    // Taken after the fixture is drawn and compared directly after the render, before the exiftool
    // helper puts its own files in the same directory.
    const auto before = temporaryEntries();
    const auto out = app::ImagePostProcessing::render({lens(0.0f)}, photo);
    ASSERT_TRUE(out);
    EXPECT_EQ(temporaryEntries(), before);  // the private folder and its file are gone
    EXPECT_EQ(post_fixtures::exiftool(*out, "FileType"), "JPEG");
    // Orientation 6 swaps the sides, so the stored 64 x 48 comes out as 48 x 64.
    EXPECT_EQ(post_fixtures::exiftool(*out, "ImageSize"), "48x64");
    EXPECT_EQ(post_fixtures::exiftool(*out, "Orientation"), "");
    EXPECT_EQ(post_fixtures::exiftool(*out, "ProfileDescription"), "Display P3");
    EXPECT_EQ(post_fixtures::exiftool(*out, "Make"), "Vantor");
    // Upright: the stored left half (red) is now the top.
    const auto decoded = post_fixtures::decodeJpeg(*out);
    // The colours met at stored column 32, which is now row 32, so rows 5 and 58 lie well inside
    // each half. The limits are loose to leave room for JPEG loss and the change of colour
    // profile.
    EXPECT_GT(decoded.at(24, 5).r, 180);
    EXPECT_LT(decoded.at(24, 5).b, 80);
    EXPECT_GT(decoded.at(24, 58).b, 180);
}

TEST(ImagePostProcessingRender, MovesTheGridLinesAtFullStrengthKeepsTheCentreAndGivesNoneForData)
{
    const auto grid = post_fixtures::drawJpeg(320, 240, gridLines);
    // Strength 0 is the reference instead of the source still, so both pictures pass through the
    // same engine and encoder and differ by the correction alone.
    const auto none = app::ImagePostProcessing::render({lens(0.0f)}, grid);
    const auto full = app::ImagePostProcessing::render({lens(1.0f)}, grid);
    ASSERT_TRUE(none && full);
    const auto a = post_fixtures::decodeJpeg(*none), b = post_fixtures::decodeJpeg(*full);
    ASSERT_EQ(a.width, 320);
    ASSERT_EQ(b.width, 320);
    // Counts the pixels whose green differs by more than 64. The grid is black and white, so one
    // channel is enough, and the threshold passes over small coding differences. Both pictures
    // must have the same size, since one index walks both buffers.
    auto differing = [](const post_fixtures::Decoded &p, const post_fixtures::Decoded &q) {
        int n = 0;
        for (std::size_t i = 0; i < p.bgra.size(); i += 4)
            n += std::abs(int(p.bgra[i + 1]) - int(q.bgra[i + 1])) > 64;
        return n;
    };
    // The picture has 320 x 240 = 76800 pixels, so 1000 is a low bar that asks only for a clear
    // shift of the lines.
    EXPECT_GT(differing(a, b), 1000);  // the correction moved the lines
    // The centre stays where it is.
    EXPECT_NEAR(a.at(160, 120).g, b.at(160, 120).g, 40);

    EXPECT_FALSE(app::ImagePostProcessing::render({lens(1.0f)}, {'n', 'o'}));
}

// Two renders with different lenses must not affect each other when they overlap. Comparing whole
// files catches a swapped filter or mixed texture, and also requires the same input to give the
// same bytes each time.
TEST(ImagePostProcessingRender, RendersAtOnceGiveTheBytesOfRendersOneAfterTheOther)
{
    const auto grid = post_fixtures::drawJpeg(256, 192, gridLines);
    const auto first = app::ImagePostProcessing::render({lens(0.4f)}, grid);
    const auto second = app::ImagePostProcessing::render({lens(0.9f, LensForDistortionCorrectionType::Fisheye14mm)}, grid);
    ASSERT_TRUE(first && second);
    // If both settings gave the same file, a mix-up between the two renders below would go
    // unnoticed.
    ASSERT_NE(*first, *second);
    // Repeated because the two threads may overlap differently in each round.
    for (int round = 0; round < 3; ++round) {
        // The async policy forces a separate thread. Under the default policy the call could be
        // put off until get(), and the renders would then run in turn.
        auto a = std::async(std::launch::async, [&] { return app::ImagePostProcessing::render({lens(0.4f)}, grid); });
        auto b = std::async(std::launch::async, [&] {
            return app::ImagePostProcessing::render({lens(0.9f, LensForDistortionCorrectionType::Fisheye14mm)}, grid);
        });
        // A render that failed gives an empty optional, which differs from the stored result, so
        // failure is caught here too.
        EXPECT_EQ(a.get(), first) << round;
        EXPECT_EQ(b.get(), second) << round;
    }
}

// Follows one preview from setup to teardown by counting the frames the view presents: one after
// setup, a second after the filter is added, and none from a render that is not the preview's.
TEST(ImagePostProcessingPreview, DrawsIntoTheViewOnceSetUpAndOnEveryChangeButNotForOtherRenders)
{
    auto view = platform::gpu::RenderView::make({160, 120}, 1.0);
    const auto display = post_fixtures::drawJpeg(160, 120, gridLines);
    std::promise<void> ready;
    auto preview = app::ImagePostProcessing::make(display, view, [&] { ready.set_value(); });
    ASSERT_TRUE(preview) << app::text(preview.error());
    // Setup reports its end through the callback, so the state and the frame count may be read
    // only after this wait.
    ready.get_future().wait();
    ASSERT_TRUE((*preview)->isInitialised());
    EXPECT_EQ(view->layer()->presentedCount(), 1u);

    (*preview)->addFilter(lens(1.0f));
    ASSERT_TRUE((*preview)->renderPreview());
    // Drawn at the view's next frame (its drawing cycles run on the main queue).
    EXPECT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return view->layer()->presentedCount() == 2u; }));
    // A capture-time render meanwhile does not reach the editor's view.
    ASSERT_TRUE(app::ImagePostProcessing::render({lens(0.2f)}, display));
    // The condition never holds, so the main queue runs for the full 100 ms. That is about six
    // frames at 60 a second, time enough for a stray drawing to show up in the count.
    platform::dispatch::MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(view->layer()->presentedCount(), 2u);

    // Destroys the preview held inside the result. The engine is shared and outlives it, so the
    // view renderer and the filters must be gone, or the next user of the engine would inherit
    // them.
    preview->reset();
    EXPECT_FALSE(app::PostProcessingMetalEngine::shared().postProcessingEngine().viewRenderer());
    EXPECT_TRUE(app::PostProcessingMetalEngine::shared().postProcessingEngine().filterChain().filters().empty());
}

TEST(ImagePostProcessingPreview, FailsWithTheTextureErrorForDataThatIsNoImage)
{
    auto view = platform::gpu::RenderView::make({16, 16}, 1.0);
    const auto preview = app::ImagePostProcessing::make({'x'}, view);
    ASSERT_FALSE(preview);
    // The error has two levels: the step that failed, making the texture, and the reason the image
    // conversion gave for it.
    EXPECT_EQ(preview.error().error, app::ImagePostProcessingError::texture);
    EXPECT_EQ(preview.error().conversion, app::MTLTextureImageConversionError::unreadableImage);
}

}  // namespace
