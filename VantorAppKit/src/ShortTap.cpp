#include <VantorAppKit/ShortTap.h>

#include <chrono>

#include <QLineF>

#include <Platform/Dispatch/Dispatch.h>

namespace appkit {

std::shared_ptr<ShortTapGestureRecognizer> ShortTapGestureRecognizer::make()
{
    return std::shared_ptr<ShortTapGestureRecognizer>(new ShortTapGestureRecognizer());
}

void ShortTapGestureRecognizer::touchesBegan()
{
    setState(GestureState::possible);
    start_ = location();
    const std::uint64_t sequence = ++sequence_;
    const auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(maximumTapLength_ > 0 ? maximumTapLength_ : 0.0));
    auto self = std::static_pointer_cast<ShortTapGestureRecognizer>(shared_from_this());
    platform::dispatch::Queue::main()->asyncAfter(delay, [self, sequence] {
        if (self->sequence_ == sequence && self->state() != GestureState::ended && self->state() != GestureState::failed)
            self->setState(GestureState::failed);
    });
}

void ShortTapGestureRecognizer::touchesEnded()
{
    if (state() == GestureState::possible)
        setState(GestureState::ended);
}

void ShortTapGestureRecognizer::handle(bool, bool, bool released)
{
    if (state() != GestureState::possible)
        return;
    if (touches_.size() > 1 || QLineF(start_, location()).length() > kAllowableMovement)
        setState(GestureState::failed);
    else if (released && touchesDown() == 0)
        touchesEnded();
}

}  // namespace appkit
