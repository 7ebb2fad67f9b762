#pragma once
// Haptic feedback. A desktop has no haptic engine, so the generator the screens use
// records what it was asked to play: tests read the count, and the log says when
// one would have been felt.
//
// Thread rules: the main thread.

#include <cstddef>

namespace app {

class ImpactFeedbackGenerator {
public:
    virtual ~ImpactFeedbackGenerator() = default;
    virtual void impactOccurred() = 0;
};

class RecordingImpactFeedbackGenerator final : public ImpactFeedbackGenerator {
public:
    void impactOccurred() override { ++impacts_; }
    std::size_t impactCount() const { return impacts_; }

private:
    std::size_t impacts_ = 0;
};

}  // namespace app
