#pragma once
// The plug-in loaded once per test program, and waiting for a completion.
#include <VantorCaptureIntents/IntentHandling.h>

#include <gtest/gtest.h>

#include <future>

namespace intents_test {

inline const intents::LoadedIntentsPlugin &plugin()
{
    static const auto &loaded = *new intents::LoadedIntentsPlugin([] {
        auto plugin = intents::loadIntentsPlugin(VANTOR_INTENTS_PLUGIN_FILE);
        if (!plugin) {
            ADD_FAILURE() << plugin.error();
            std::abort();
        }
        return std::move(*plugin);
    }());
    return loaded;
}

// The answer a call gives its completion (at once or from a thread of its own).
template<typename T, typename Call>
T answer(Call call)
{
    std::promise<T> promise;
    auto future = promise.get_future();
    call([&promise](T value) { promise.set_value(std::move(value)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        std::abort();
    }
    return future.get();
}

template<typename Handling>
std::unique_ptr<Handling> handlerFor(const intents::AnyIntent &intent, const intents::Surroundings &surroundings = {})
{
    auto handler = plugin().create(surroundings)->handler(intent);
    auto *typed = dynamic_cast<Handling *>(handler.get());
    if (!typed)
        return nullptr;
    handler.release();
    return std::unique_ptr<Handling>(typed);
}

}  // namespace intents_test
