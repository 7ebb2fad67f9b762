/*
 * Tests a phone's marketing name for a model variant by searching it for words, with
 * containsIgnoringCase finding the word a variant requires and containsAny the words it rules out.
 */
#include <App/PresetValues/DeviceModelVariant.h>

#include <algorithm>

namespace app {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words)
{
    return std::ranges::any_of(words, [text](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

}  // namespace

bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    // An empty word gives an empty match range, just as a failed search does, so it is tested
    // apart and counts as found.
    const auto hit = std::ranges::search(text, word, [](char a, char b) { return lower(a) == lower(b); });
    return word.empty() || !hit.empty();
}

bool deviceModelVariant(DeviceModelVariant variant, std::string_view name)
{
    // Variants overlap: "iPhone 15 Plus" is both plus and nonPro, and "iPhone 15 Pro Max" is both
    // proOrProMax and proMax.
    switch (variant) {
    case DeviceModelVariant::standard: return !containsAny(name, {"Pro", "Plus", "Max"});
    case DeviceModelVariant::any: return true;
    case DeviceModelVariant::proOnly: return containsIgnoringCase(name, "Pro") && !containsAny(name, {"Max"});
    case DeviceModelVariant::proOrProMax: return containsIgnoringCase(name, "Pro");
    case DeviceModelVariant::plus: return containsIgnoringCase(name, "Plus");
    case DeviceModelVariant::proMax: return containsIgnoringCase(name, "Pro Max");
    case DeviceModelVariant::nonPro: return !containsAny(name, {"Pro", "Max"});
    }
    return false;
}

}  // namespace app
