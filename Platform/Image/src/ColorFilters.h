#pragma once
// Shared by the filter table: reading inputs, and the colour filters' entries.

#include <Platform/Image/Image.h>

#include <string>
#include <vector>

namespace platform::image::detail {

template<typename T>
const T *input(const FilterInputs &inputs, const char *key)
{
    auto it = inputs.find(key);
    return it == inputs.end() ? nullptr : std::get_if<T>(&it->second);
}

inline double number(const FilterInputs &inputs, const char *key, double fallback)
{
    if (auto d = input<double>(inputs, key))
        return *d;
    if (auto i = input<std::int64_t>(inputs, key))
        return double(*i);
    return fallback;
}

struct FilterEntry {
    std::string name;
    FilterFunction function;
    FilterInputs defaults;
};
// The tone, colour and compositing filters (ColorFilters.cpp).
std::vector<FilterEntry> colorFilters();

}  // namespace platform::image::detail
