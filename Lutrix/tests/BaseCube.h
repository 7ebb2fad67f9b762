#pragma once
// The input that the reader table tests start from: every row changes one thing.

#include <Lutrix/Cube.h>

#include <string>
#include <string_view>
#include <vector>

namespace lutrix::test {

inline const std::string kBaseText =
    "# Base look\n"
    "TITLE \"Base\"\n"
    "LUT_3D_SIZE 2\n"
    "DOMAIN_MIN 0.0 0.0 0.0\n"
    "DOMAIN_MAX 1.0 1.0 1.0\n"
    "0.0 0.0 0.0\n"
    "1.0 0.0 0.0\n"
    "0.0 1.0 0.0\n"
    "1.0 1.0 0.0\n"
    "0.0 0.0 1.0\n"
    "1.0 0.0 1.0\n"
    "0.0 1.0 1.0\n"
    "1.0 1.0 0.5\n";

// The fields of the table the base text describes, to be changed per row.
struct Parts {
    std::optional<std::string> title = "Base";
    std::optional<RGB> domainMin = RGB(0, 0, 0);
    std::optional<RGB> domainMax = RGB(1, 1, 1);
    std::optional<std::uint64_t> size3D = 2;
    std::vector<std::string> comments = {"Base look"};
    std::vector<RGB> values = {RGB(0, 0, 0), RGB(1, 0, 0), RGB(0, 1, 0), RGB(1, 1, 0),
                               RGB(0, 0, 1), RGB(1, 0, 1), RGB(0, 1, 1), RGB(1, 1, 0.5f)};

    Cube cube() const { return Cube(title, domainMin, domainMax, size3D, comments, values); }
};

// `text` with the first occurrence of `from` replaced by `to` (which must be there).
inline std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return "<" + std::string(from) + " not in the base text>";
    text.replace(at, from.size(), to);
    return text;
}

// `text` with every LF turned into CR LF.
inline std::string withCRLF(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace lutrix::test
