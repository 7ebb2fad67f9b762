// The plug-in: the view controller and the entry point.
#include <VantorCaptureIntentsUI/IntentViewController.h>

namespace intentsui {

namespace {

class StandardPresentation final : public IntentViewController {
public:
    explicit StandardPresentation(std::optional<HostingContext> context) : context_(std::move(context)) {}

    // Every parameter counts as configured, at the host's largest size (none outside
    // a host: an empty size, and the host presents as it likes).
    void configureView(const ParameterSet &parameters, const Interaction &, InteractiveBehavior, HostedViewContext,
                       const ConfigureCompletion &completion) override
    {
        const Size size = context_ ? context_->hostedViewMaximumAllowedSize.value_or(Size{}) : Size{};
        completion(true, parameters, size);
    }

private:
    std::optional<HostingContext> context_;
};

IntentViewController *create(const HostingContext *context)
{
    return new StandardPresentation(context ? std::optional(*context) : std::nullopt);
}

constexpr IntentsUIPlugin kPlugin{kIntentsUIPluginVersion, "VantorCaptureIntentsUI", &create};

}  // namespace

}  // namespace intentsui

extern "C" __attribute__((visibility("default"))) const intentsui::IntentsUIPlugin *vantor_intents_ui_plugin(void)
{
    return &intentsui::kPlugin;
}
