/*
 * Accepts 1 to 255 ASCII letters, digits, dots, underscores and hyphens without a leading dot,
 * which rules out path separators, "." and "..".
 */
#include <VantorVoltshell/FileName.h>

namespace voltshell {

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

}  // namespace voltshell
