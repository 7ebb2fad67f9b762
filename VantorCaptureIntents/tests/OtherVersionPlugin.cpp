// A plug-in built for another interface version: its host must not call it.
#include <VantorCaptureIntents/IntentHandling.h>

#include <cstdlib>

namespace {
intents::IntentHandler *mustNotBeCalled(const intents::Surroundings *) { std::abort(); }
constexpr intents::IntentsPlugin kOtherVersion{intents::kIntentsPluginVersion + 1, "OtherVersion", &mustNotBeCalled};
}  // namespace

extern "C" const intents::IntentsPlugin *vantor_intents_plugin(void) { return &kOtherVersion; }
