/*
 * Lets the tutorial's tests run animations without waiting and read back what the scenes asked of
 * the camera screen. The fixture installs a manual frame clock and a recording analytics logger
 * before each test and removes them afterwards. Tests that need the camera controls register the
 * toolbar and scroller before playing a scene. Both write to one shared call list, so the order
 * between them can be checked as well as the calls. Their animations run on the same clock, so
 * completions arrive only as a test advances time.
 */
#pragma once
// What the tutorial's tests share: the virtual frame clock, small sample photos, a
// recording bottom toolbar and adjustment scroller, the recorded analytics.

#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Tutorial/TutorialExternalViews.h>
#include <App/Tutorial/TutorialTimeline.h>
#include <App/Tutorial/TutorialVisuals.h>

#include <Platform/Image/Image.h>
#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tutorial_test {

// A photo whose pixels all differ: r runs along x, g along y, b with both.
inline app::TutorialPhoto makePhoto(int width = 24, int height = 40, float shade = 0.5f)
{
    std::vector<float> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored row by row with four floats each: in an image 8 wide, pixel (5, 3)
            // starts at (3 * 8 + 5) * 4 = 116.
            float *px = rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            px[0] = shade * float(x) / float(width);
            px[1] = shade * float(y) / float(height);
            // The remainder runs from 0 to 10, so blue stays below shade like red and green. Pixel
            // (1, 0) gives 7 / 11 of shade.
            px[2] = shade * float((x * 7 + y * 3) % 11) / 11.0f;
            px[3] = 1;
        }
    return std::make_shared<const platform::image::Image>(width, height, std::move(rgba),
                                                          platform::image::ColorSpace::sRGB);
}

inline std::vector<app::TutorialPhoto> makePhotos()
{
    // The four shades differ, so no two photos are equal in content.
    return {makePhoto(24, 40, 0.9f), makePhoto(24, 40, 0.7f), makePhoto(24, 40, 0.5f), makePhoto(24, 40, 0.3f)};
}

// The calls the scenes make on the camera screen's views, in order, as text.
struct Calls {
    std::vector<std::string> list;
    void add(std::string call) { list.push_back(std::move(call)); }
};

inline std::string kindName(const app::AdjustmentControlType &type)
{
    using K = app::AdjustmentControlType::Kind;
    switch (type.kind) {
    case K::shutterSpeed: return "shutterSpeed";
    case K::exposure: return "exposure";
    default: return "other";
    }
}

class RecordingToolbar final : public app::TutorialBottomToolbar {
public:
    explicit RecordingToolbar(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    // Moves nothing: the timeline gets an empty step function and serves only to call completion
    // after the given seconds. An earlier animation is cancelled first.
    void animateControl(const app::AdjustmentControlType &type, int seconds,
                        std::function<void(bool)> completion) override
    {
        calls_->add("animateControl " + kindName(type) + " " + std::to_string(seconds));
        timeline_.cancelAll();
        timeline_.animate(platform::ui::AnimationOptions{double(seconds)}, {}, std::move(completion));
    }
    void requestManualReset(const app::AdjustmentControlType &type) override
    {
        calls_->add("reset " + kindName(type));
        ++resets;
    }
    void removeAnimations() override
    {
        calls_->add("removeAnimations");
        timeline_.cancelAll();
    }
    int resets = 0;

private:
    std::shared_ptr<Calls> calls_;
    app::TutorialTimeline timeline_;
};

class RecordingScroller final : public app::AnimatableCaptureAdjustment {
public:
    explicit RecordingScroller(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    void animateScrollDemo(int steps, std::function<void(bool)> completion, double duration, double delay) override
    {
        calls_->add("demo " + std::to_string(steps) + " " + fmt(duration) + " " + fmt(delay));
        // Two runs at once would both write ticks, so the earlier one is ended before the new one
        // starts.
        if (running_)
            timeline_.cancel(*running_);
        // The run starts from where the dial stands, and steps is an absolute target, not a
        // distance. From -2 to -1, a progress of 0.5 gives -1.5.
        const double from = ticks;
        platform::ui::AnimationOptions options{duration, delay};
        running_ = timeline_.animate(
            options, [this, from, steps](double v) { ticks = from + (steps - from) * v; },
            [this, completion = std::move(completion)](bool finished) {
                // Cleared before completion is called, because completion may start the next demo,
                // which stores its own id here.
                running_.reset();
                // A cancelled run does not report to the scene, so the chain of demos stops there.
                if (finished && completion)
                    completion(true);
            });
    }
    // Leaves ticks at the last value written; moving back to the middle takes a separate demo to
    // 0.
    void cancelScrollDemo() override
    {
        calls_->add("cancelDemo");
        timeline_.cancelAll();
    }
    double ticks = 0;  // where the scroller stands, in ticks from its middle

private:
    static std::string fmt(double v)
    {
        char text[32];
        // %g drops trailing zeros, so 1.0 is recorded as "1" and 0.75 as "0.75", the forms the
        // expected lists use.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    std::shared_ptr<Calls> calls_;
    app::TutorialTimeline timeline_;
    std::optional<app::TutorialTimeline::Id> running_;
};

// The frame clock, the recorded analytics and (when asked) the camera screen's views.
class TutorialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<platform::ui::ManualFrameClock>(100);
        platform::ui::setFrameClock(clock_);
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
    }
    void TearDown() override
    {
        // This object is shared across tests, so views left in it would reach the next one. The
        // clock is removed last, after the fixture has let go of the views whose timelines run on
        // it.
        auto &external = app::TutorialExternalViews::shared();
        external.cancelControlReset();
        external.bottomToolbar.reset();
        external.captureAdjustment.reset();
        toolbar_.reset();
        scroller_.reset();
        app::OutsideServices::setAnalytics(nullptr);
        platform::ui::setFrameClock(nullptr);
    }
    void registerExternalViews()
    {
        // The fixture keeps its own pointers so that tests can read ticks directly.
        toolbar_ = std::make_shared<RecordingToolbar>(calls_);
        scroller_ = std::make_shared<RecordingScroller>(calls_);
        app::TutorialExternalViews::shared().bottomToolbar = toolbar_;
        app::TutorialExternalViews::shared().captureAdjustment = scroller_;
    }
    // Frames every 1/60 s for `seconds`.
    void run(double seconds) { clock_->runFor(seconds); }
    int count(const std::string &event) const
    {
        int n = 0;
        for (const auto &e : analytics_->events())
            n += e.name == event;
        return n;
    }

    std::shared_ptr<platform::ui::ManualFrameClock> clock_;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    // Created with the fixture, so tests can read or clear the list even when no views are
    // registered.
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    std::shared_ptr<RecordingToolbar> toolbar_;
    std::shared_ptr<RecordingScroller> scroller_;
};

}  // namespace tutorial_test
