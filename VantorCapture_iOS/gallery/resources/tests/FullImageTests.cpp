// The shared full-size loader: equal requests share one load, a load stops only when
// every requester has withdrawn, at most four run at once.
#include <App/GalleryResources/ImageResources.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;
using photos_test::quoted;
using photos_test::run;

// Holds every load at its start until released.
struct LoadGate {
    // Guards the fields below while loads on other threads and the test change them.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
    int stopped = 0;

    void install(PHAssetResourceLoader &loader)
    {
        // The hook holds a pointer to this gate, so the loads must be through it before the gate
        // is destroyed.
        loader.willLoad = [this](const photos::AssetResource &, std::stop_token stop) {
            std::unique_lock lock(mutex);
            // Counted before the wait, so that waitArrived can see loads that are still held.
            ++arrived;
            changed.notify_all();
            std::stop_callback wake(stop, [this] {
                std::lock_guard l(mutex);
                changed.notify_all();
            });
            // A load leaves here when the gate opens or when it is told to stop; if both hold, it
            // counts as stopped.
            changed.wait(lock, [&] { return open || stop.stop_requested(); });
            if (stop.stop_requested())
                ++stopped;
        };
    }
    // The gate stays open afterwards, so loads that start later pass straight through.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Gives up after 20 seconds, so a load that does not start fails the test instead of hanging
    // it. More arrivals than n also satisfy it, hence the separate checks of the exact count.
    bool waitArrived(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= n; });
    }
};

struct FullImageFixture {
    fs::path root = fs::temp_directory_path() / "full-image";
    ImageResourceDescription jpeg;
    FullImageFixture()
    {
        fs::create_directories(root);
        run(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {}", quoted(root / "IMG_0001.JPG")));
        jpeg = ImageResourceDescription{ImageDisplayFormat::original(FileFormat::jpg),
                                        {"asset-1", photos::ResourceType::photo, "IMG_0001.JPG", root / "IMG_0001.JPG"}};
    }
    // The same file under another identifier (n = 0 gives asset-10), so that the requests differ
    // and are not joined into one load.
    ImageResourceDescription other(int n) const
    {
        auto d = jpeg;
        d.resource.assetLocalIdentifier = fmt::format("asset-{}", n + 10);
        return d;
    }
    ~FullImageFixture()
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST(FullImageLoad, EqualRequestsShareOneLoad)
{
    FullImageFixture fixture;
    // A model of its own, so the gate does not hold loads of the shared one.
    ImageResourceModel model;
    LoadGate gate;
    gate.install(model.resourceLoader());
    auto first = model.loadFullImage(fixture.jpeg, false);
    // The first load is now held at the gate, so the second request meets a load in progress and
    // not a finished one.
    ASSERT_TRUE(gate.waitArrived(1));
    auto second = model.loadFullImage(fixture.jpeg, false);
    gate.release();
    auto a = first.get(), b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), QSize(320, 240));
    // Equal addresses show that both results share one pixel buffer, which equal contents alone
    // would not.
    EXPECT_EQ(a->constBits(), b->constBits());  // one picture
    EXPECT_EQ(gate.arrived, 1);
}

TEST(FullImageLoad, AJoinedLoadStopsOnlyWhenAllItsRequestersWithdraw)
{
    FullImageFixture fixture;
    {
        ImageResourceModel model;
        LoadGate gate;
        gate.install(model.resourceLoader());
        auto first = model.loadFullImage(fixture.jpeg, false);
        ASSERT_TRUE(gate.waitArrived(1));
        auto second = model.loadFullImage(fixture.jpeg, false);
        // Withdraws one request of two, so the load must run on for the other.
        model.cancelFullImageLoad(fixture.jpeg);  // one of two withdraws
        gate.release();
        EXPECT_TRUE(second.get());
        EXPECT_EQ(gate.stopped, 0);
    }
    {
        ImageResourceModel model;
        LoadGate gate;
        gate.install(model.resourceLoader());
        auto first = model.loadFullImage(fixture.jpeg, false);
        ASSERT_TRUE(gate.waitArrived(1));
        auto second = model.loadFullImage(fixture.jpeg, false);
        model.cancelFullImageLoad(fixture.jpeg);
        model.cancelFullImageLoad(fixture.jpeg);  // both withdrew: the load stops
        // The gate is still closed here, so nothing but the stop can have ended the load.
        EXPECT_FALSE(first.get());
        EXPECT_FALSE(second.get());
        // Two requests and two cancels, yet one stop, because there was one load.
        EXPECT_EQ(gate.stopped, 1);
        // Opened for the new request below, which would otherwise be held.
        gate.release();
        // A cancel without a load changes nothing, and a new request loads again.
        model.cancelFullImageLoad(fixture.jpeg);
        EXPECT_TRUE(model.loadFullImage(fixture.jpeg, false).get());
    }
}

TEST(FullImageLoad, AtMostFourRunAtOnce)
{
    FullImageFixture fixture;
    ImageResourceModel model;
    LoadGate gate;
    gate.install(model.resourceLoader());
    std::vector<ImageResourceModel::Result> results;
    // Six different requests, two more than may run together.
    for (int i = 0; i < 6; ++i)
        results.push_back(model.loadFullImage(fixture.other(i), false));
    ASSERT_TRUE(gate.waitArrived(4));
    // waitArrived accepts four or more, so this is the check that a fifth has not started.
    EXPECT_EQ(gate.arrived, 4);
    EXPECT_EQ(model.executingCount(), 4u);
    gate.release();
    for (auto &r : results)
        EXPECT_TRUE(r.get());
    // The two that had to wait ran once places came free.
    EXPECT_EQ(gate.arrived, 6);
}

TEST(FullImageLoad, UnreadableResourcesGiveNone)
{
    FullImageFixture fixture;
    ImageResourceModel model;
    // Changes a copy, so the fixture's own description still names a readable file for the last
    // check.
    auto missing = fixture.jpeg;
    missing.resource.fileURL = fixture.root / "missing.JPG";
    missing.resource.originalFilename = "missing.JPG";
    EXPECT_FALSE(model.loadFullImage(missing, false).get());
    EXPECT_TRUE(ImageResourceModel::shared().loadFullImage(fixture.jpeg, true).get());
}

}  // namespace
