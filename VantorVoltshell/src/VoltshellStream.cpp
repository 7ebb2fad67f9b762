/*
 * Forwards the events of an accessory session to a weakly held delegate, one delegate method per
 * event kind. The factory sets the delegate before it hands the object out, and starting installs
 * the event handler before the session runs, so the first events already find a receiver.
 */
#include <VantorVoltshell/VoltshellStream.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>

namespace voltshell {

using platform::accessory::StreamEvent;

VoltshellStream::VoltshellStream(std::shared_ptr<platform::accessory::Session> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name))
{
}

std::shared_ptr<VoltshellStream> VoltshellStream::make(std::shared_ptr<platform::accessory::Session> stream,
                                                       std::weak_ptr<VoltshellStreamDelegate> delegate,
                                                       std::string name)
{
    // The object must be owned by a shared_ptr, or weak_from_this in start() would give an empty
    // pointer and each event would be dropped.
    auto s = std::shared_ptr<VoltshellStream>(new VoltshellStream(std::move(stream), std::move(name)));
    s->delegate = std::move(delegate);
    return s;
}

void VoltshellStream::start()
{
    if (!stream_)
        return;
    // A shared_ptr captured here would form a cycle, session to handler to this object and back to
    // the session.
    std::weak_ptr<VoltshellStream> weak = weak_from_this();
    stream_->setEventHandler([weak](StreamEvent event) {
        if (auto self = weak.lock())
            self->handle(event);
    });
    stream_->start();
}

void VoltshellStream::handle(StreamEvent event)
{
    // Holding the locked pointer keeps the delegate alive until its callback returns.
    auto d = delegate.lock();
    if (!d)
        return;
    switch (event) {
    case StreamEvent::openCompleted: d->streamDidOpen(*this); return;
    case StreamEvent::endEncountered: d->streamEndEncountered(*this); return;
    case StreamEvent::errorOccurred: d->streamHasError(*this); return;
    case StreamEvent::hasBytesAvailable: d->streamHasBytesAvailable(*this); return;
    case StreamEvent::hasSpaceAvailable: d->streamHasSpace(*this); return;
    }
    LogError("Unknown stream event: " + std::to_string(unsigned(event)));
}

}  // namespace voltshell
