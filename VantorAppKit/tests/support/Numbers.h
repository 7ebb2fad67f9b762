#pragma once
// Reading ffprobe's answers in the editing-kit tests.

#include <string>

#include <nlohmann/json.hpp>

namespace appkit::testing {

// A number ffprobe writes as text ("duration": "5.000000"); -1 when absent.
inline double number(const nlohmann::json &object, const char *key)
{
    return object.contains(key) ? std::stod(object[key].get<std::string>()) : -1;
}

}  // namespace appkit::testing
