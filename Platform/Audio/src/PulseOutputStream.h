#pragma once

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/OutputStream.h>

#include <chrono>
#include <expected>
#include <memory>

namespace platform::audio {

// Playback to a PulseAudio sink (the default one without a uid); the server must
// answer within `timeout`.
std::expected<std::unique_ptr<OutputStream>, SessionError> openPulseOutputStream(OutputStreamRequest request,
                                                                                 std::chrono::milliseconds timeout);

}  // namespace platform::audio
