#pragma once

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/InputStream.h>

#include <chrono>
#include <expected>
#include <memory>

namespace platform::audio {

// A recording from a PulseAudio source (the default one without a uid); the
// server must answer within `timeout`.
std::expected<std::unique_ptr<InputStream>, SessionError> openPulseInputStream(InputStreamRequest request,
                                                                               std::chrono::milliseconds timeout);

}  // namespace platform::audio
