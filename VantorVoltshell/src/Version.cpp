/*
 * Orders two version texts, giving -1, 0 or 1, by walking both at once.
 */
#include <VantorVoltshell/Version.h>

#include <cctype>

namespace voltshell {

// Texts compared with runs of digits read as numbers (1.10.0 after 1.9.0).
int compareVersions(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            // Leading zeros are skipped, so "1.01" equals "1.1".
            std::size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0') ++ei;
            while (ej < b.size() && b[ej] == '0') ++ej;
            std::size_t ni = ei, nj = ej;
            while (ni < a.size() && std::isdigit(static_cast<unsigned char>(a[ni]))) ++ni;
            while (nj < b.size() && std::isdigit(static_cast<unsigned char>(b[nj]))) ++nj;
            // With the zeros gone the longer run is the larger number, so 10 beats 9 without a
            // conversion that could overflow.
            if (ni - ei != nj - ej)
                return ni - ei < nj - ej ? -1 : 1;
            if (const int c = a.substr(ei, ni - ei).compare(b.substr(ej, nj - ej)); c != 0)
                return c < 0 ? -1 : 1;
            i = ni;
            j = nj;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // After equal beginnings the longer text is the later one: "1.1" comes before "1.1.0".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace voltshell
