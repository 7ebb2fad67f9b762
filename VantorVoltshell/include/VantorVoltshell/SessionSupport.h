#pragma once
// What the two cases' sessions do alike: react to the accessory session's stream
// events (log them; on bytes, read what arrived and cut it into packets with the
// session's framer) and run their main-queue timers.
//
// Thread rules: main thread.

#include <Platform/Dispatch/Clock.h>
#include <VantorVoltshell/Packet.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {
class Timer;
}  // namespace platform::dispatch

namespace platform::accessory {
class Session;
enum class StreamEvent : std::uint8_t;
}  // namespace platform::accessory

namespace voltshell {

// Logs `event`; on bytes available, reads one arrival from `session` (null: none),
// frames it after what earlier reads left and hands each packet to `onPacket`.
void handleSessionEvent(platform::accessory::StreamEvent event, platform::accessory::Session *session,
                        PacketFramer &framer, const std::string &protocolString,
                        const std::function<void(const Bytes &)> &onPacket);

// A timer on the main queue that calls `fire` after `delay`, then every `interval`
// (zero: once), until cancelled.
std::shared_ptr<platform::dispatch::Timer> startMainTimer(platform::dispatch::Duration delay,
                                                          platform::dispatch::Duration interval,
                                                          std::function<void()> fire);

}  // namespace voltshell
