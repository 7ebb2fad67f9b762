/*
 * Holds two helpers for the session code: one turns a stream event into framed packets, the other
 * makes a timer that is already running.
 */
#include <VantorVoltshell/SessionSupport.h>

#include <Platform/Dispatch/Dispatch.h>
#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>

namespace voltshell {

using platform::accessory::StreamEvent;

void handleSessionEvent(StreamEvent event, platform::accessory::Session *session, PacketFramer &framer,
                        const std::string &protocolString, const std::function<void(const Bytes &)> &onPacket)
{
    switch (event) {
    case StreamEvent::openCompleted: LogDebug("streamDidOpen: " + protocolString); return;
    // Space events are only logged; unsent bytes go out on the next enqueue or retry.
    case StreamEvent::hasSpaceAvailable: LogDebug("streamHasSpace: " + protocolString); return;
    case StreamEvent::errorOccurred: LogDebug("streamHasError: " + protocolString); return;
    case StreamEvent::endEncountered: LogDebug("streamEndEncountered: " + protocolString); return;
    case StreamEvent::hasBytesAvailable: break;
    }
    if (!session)
        return;
    if (!session->hasBytesAvailable()) {
        LogError("bytes is nil");
        return;
    }
    // One read of at most 128 bytes per event, from which the framer may return no packet, one or
    // several.
    std::uint8_t buffer[128];
    platform::dispatch::Clock::TimePoint arrivedAt;
    const std::size_t n = session->read(buffer, arrivedAt);
    for (const auto &packet : framer.append(std::span<const std::uint8_t>(buffer, n), arrivedAt.time_since_epoch()))
        onPacket(packet);
}

std::shared_ptr<platform::dispatch::Timer> startMainTimer(platform::dispatch::Duration delay,
                                                          platform::dispatch::Duration interval,
                                                          std::function<void()> fire)
{
    // The handler and the schedule are set before resume, so the timer cannot run without them.
    // The caller keeps the returned timer in order to cancel it.
    auto timer = platform::dispatch::Timer::make(nullptr);
    timer->setEventHandler(std::move(fire));
    timer->schedule(delay, interval);
    timer->resume();
    return timer;
}

}  // namespace voltshell
