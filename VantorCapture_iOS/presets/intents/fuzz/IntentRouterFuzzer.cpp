// The router over any link text: it never crashes and a link never asks for a
// capture.
#include <App/Intents/IntentRouter.h>
#include <App/Intents/URLComponents.h>
#include <App/PresetStore/Preset.h>
#include <Platform/Dispatch/Dispatch.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Each capture request aborts the process, which is how the fuzzer sees a link that asked for one.
class NoCaptures final : public app::CaptureIntentsDelegate {
public:
    bool isCurrentModeCapturing() override { return false; }
    // Completes at once, so whatever is passed as the completion runs within the same input.
    void stopCurrentCapture(std::function<void()> completion) override { completion(); }
    void takePhoto() override { std::abort(); }
    void takeVideo() override { std::abort(); }
    void takeSlowShutter() override { std::abort(); }
    void triggerShutter() override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Made once and never destroyed, so router state carries over from one input to the next.
    static app::IntentRouter &router = *new app::IntentRouter("/nonexistent-presets");
    static const auto delegate = std::make_shared<NoCaptures>();
    router.setCaptureIntentsDelegate(delegate);
    const std::string_view url(reinterpret_cast<const char *>(data), size);
    (void)app::parseURL(url);
    router.handle(url);
    // Runs work queued on the main queue now, so an abort there counts against this input, not a
    // later one.
    platform::dispatch::MainQueue::drain();
    return 0;
}
