#pragma once
// Reading the looks' small JSON records: a missing key or a value of the wrong
// type fails with a typed error that names the key.

#include <string>

namespace patinor {

struct ValueDecodingError {
    enum class Failure { missingKey, wrongType };
    Failure failure;
    std::string key;
    // "No value for key \"alpha\"." / "Value for key \"red\" has the wrong type."
    std::string description() const;
    bool operator==(const ValueDecodingError &) const = default;
};

}  // namespace patinor
