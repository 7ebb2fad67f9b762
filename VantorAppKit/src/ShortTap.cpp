#include <VantorAppKit/ShortTap.h>

#include <chrono>

#include <Platform/Dispatch/Dispatch.h>

namespace appkit {

std::shared_ptr<ShortTapGestureRecognizer> ShortTapGestureRecognizer::make()
{
    return std::shared_ptr<ShortTapGestureRecognizer>(new ShortTapGestureRecognizer());
}

void ShortTapGestureRecognizer::touchesBegan()
{
    state_ = GestureState::possible;
    const auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(maximumTapLength_ > 0 ? maximumTapLength_ : 0.0));
    platform::dispatch::Queue::main()->asyncAfter(delay, [self = shared_from_this()] {
        if (self->state_ != GestureState::ended)
            self->state_ = GestureState::failed;
    });
}

void ShortTapGestureRecognizer::touchesEnded()
{
    if (state_ == GestureState::possible)
        state_ = GestureState::ended;
}

}  // namespace appkit
