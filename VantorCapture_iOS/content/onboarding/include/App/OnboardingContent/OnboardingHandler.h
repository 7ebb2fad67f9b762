#pragma once
// The new-feature pages a finished change into a capture mode shows: the time-lapse
// pages and the slow-shutter pages (with the stored offer), each once. The mode's
// flag is set when the pages are handed out, also when none could be read, so a
// broken list is not retried at every change. Other modes show nothing.
//
// Thread rules: the main thread.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/OnboardingContent/OnboardingContent.h>

#include <optional>

namespace app {

class KeyValueGeneralSettingsProvider;

class OnboardingHandler {
public:
    static std::optional<NewFeaturePages> pagesAfterModeChange(CaptureModeType mode,
                                                               KeyValueGeneralSettingsProvider &general);
};

}  // namespace app
