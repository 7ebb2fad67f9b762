#pragma once
// Why a content file (a page list, release notes) could not be used.

#include <cstdint>
#include <string>

namespace app {

struct ContentReadError {
    enum class Kind : std::uint8_t {
        missingFile,    // no such file in the content folder, or unreadable
        notADictionary, // not a property list, or its root is not a dictionary
        missingKey,     // a required key is absent
        wrongType,      // a key holds another type
        badValue,       // a value names nothing valid (a date, an announcer, a short array)
    };
    Kind kind = Kind::missingFile;
    std::string detail;  // the file or key and what was wrong

    std::string text() const;
};

}  // namespace app
