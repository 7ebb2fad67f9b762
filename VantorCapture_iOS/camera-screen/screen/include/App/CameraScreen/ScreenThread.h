#pragma once
// Calls from the presenter reach a widget on its own thread: at once when they come
// on it, else posted; nothing once the widget is gone (platform::ui::onMainThread).

#include <Platform/UI/MainThread.h>

namespace app {

template<typename W, typename F>
void onWidgetThread(const QPointer<W> &widget, F f)
{
    platform::ui::onMainThread(widget, std::move(f));
}

}  // namespace app
