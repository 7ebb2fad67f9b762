#pragma once
// The audio meter's levels: per channel the raw peak in dB (floored at 0, so 0
// unless the signal exceeds full scale) and the peak-hold and average power as
// fractions of the meter (−48 dB and below 0, 0 dB 1).

namespace app {

struct AudioMeterLevels {
    float ch1RawAudioPeakHoldLevel = 0, ch1PeakHoldLevelPct = 0, ch1AvgPowerLevelPct = 0;
    float ch2RawAudioPeakHoldLevel = 0, ch2PeakHoldLevelPct = 0, ch2AvgPowerLevelPct = 0;
    bool operator==(const AudioMeterLevels &) const = default;
};

enum class AudioMeterMode : int { standard = 0, gain = 1, mix = 2 };

}  // namespace app
