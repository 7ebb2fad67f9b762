// The intent host's command line over any words: an intent or an error, never more;
// and the hand-over arguments of any activity read back by the same rules.
#include <VantorCaptureIntents/IntentArguments.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Words are separated by NUL bytes; the first is the intent's name.
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back().push_back(char(data[i]));
    }
    const std::string name = words.front();
    words.erase(words.begin());
    const auto intent = intents::parseIntent(name, words);
    if (!intent && intent.error().empty())
        std::abort();
    app::UserActivity activity{name, {}};
    for (std::size_t i = 0; i < words.size(); ++i)
        activity.userInfo.emplace("k" + std::to_string(i), std::vector<std::uint8_t>(words[i].begin(), words[i].end()));
    const auto arguments = intents::handOverArguments(activity);
    if (arguments.size() != 2 + 2 * activity.userInfo.size())
        std::abort();
    return 0;
}
