/*
 * Compares dotted version texts and names the kind of step between two of them. A text is first
 * brought to exactly three pieces, and equality, ordering, the numeric check and the integer
 * components all start from that form. Ordering works on the text and so has no size limit, while
 * updateKind works on the integers, where a piece that is not a number counts as 0.
 */
#include <App/Settings/FotaroVersion.h>

#include <charconv>
#include <vector>

namespace app {

namespace {

// The pieces are views into text, so the caller has to keep it alive while using them. Empty
// pieces vanish: "1..2." gives "1" and "2".
std::vector<std::string_view> nonEmptyPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos)
            dot = text.size();
        if (dot > start)
            pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

// The whole piece must be a number: "+5" gives 5 and "-3" gives -3, but "12b", "+-3" and values
// beyond 64 bits give 0.
std::int64_t integerOrZero(std::string_view piece)
{
    std::string_view digits = piece;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);  // from_chars takes "-" but not "+"
    if (digits.empty() || (piece.front() == '+' && (digits.front() == '+' || digits.front() == '-')))
        return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FotaroVersion::description() const
{
    std::array<std::string, 3> parts = {"0", "0", "0"};
    const auto pieces = nonEmptyPieces(string);
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i)
        parts[i] = std::string(pieces[i]);
    return parts[0] + "." + parts[1] + "." + parts[2];
}

std::array<std::int64_t, 3> FotaroVersion::components() const
{
    // This has to be a named local, because the pieces below are views into it.
    const std::string normalised = description();
    const auto pieces = nonEmptyPieces(normalised);
    std::array<std::int64_t, 3> out{0, 0, 0};
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i)
        out[i] = integerOrZero(pieces[i]);
    return out;
}

// Only the three normalised pieces count: "1.2.3.beta" passes, while "1.2b" fails. A sign fails
// too, although components would read "-1" as a number.
bool FotaroVersion::isNumeric() const
{
    const std::string normalised = description();
    for (const std::string_view piece : nonEmptyPieces(normalised)) {
        for (const char c : piece) {
            if (!isDigit(c))
                return false;
        }
    }
    return true;
}

bool operator==(const FotaroVersion &a, const FotaroVersion &b)
{
    return a.description() == b.description();
}

std::weak_ordering operator<=>(const FotaroVersion &a, const FotaroVersion &b)
{
    return compareNumerically(a.description(), b.description());
}

// Digit runs are compared as numbers without converting them: leading zeros go, then the longer
// run wins, then the digits decide. So "1.10.0" ranks above "1.9.0", and a run of any length
// cannot overflow. Other characters compare as unsigned bytes.
std::weak_ordering compareNumerically(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            std::size_t ej = j;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            std::string_view ra = a.substr(i, ei - i);
            std::string_view rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra.front() == '0')
                ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0')
                rb.remove_prefix(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? std::weak_ordering::less : std::weak_ordering::greater;
            if (auto c = ra.compare(rb); c != 0)
                return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            i = ei;
            j = ej;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? std::weak_ordering::less : std::weak_ordering::greater;
        ++i;
        ++j;
    }
    // A text that ends first ranks lower, so "1.2" is below "1.2.0" here. The version operator
    // avoids that by passing three-piece descriptions.
    const bool aDone = i >= a.size();
    const bool bDone = j >= b.size();
    if (aDone && bDone)
        return std::weak_ordering::equivalent;
    return aDone ? std::weak_ordering::less : std::weak_ordering::greater;
}

VersionUpdateKind FotaroVersion::updateKind(const std::optional<FotaroVersion> &from, const FotaroVersion &to)
{
    if (!from)
        return VersionUpdateKind::firstLaunch;
    const auto o = from->components();
    const auto n = to.components();
    if (o == n)
        return VersionUpdateKind::sameVersion;
    // A step back (a reinstalled older build) is no update of any kind: the numbers
    // are compared as (major, minor, patch) before a part is looked at alone.
    if (o > n)
        return VersionUpdateKind::otherChange;
    // From here o is less than n, so the first part that differs has grown. 1.9.3 to 2.0.0 stops
    // at this test, although its other two parts fell.
    if (o[0] < n[0])
        return VersionUpdateKind::majorUpdate;
    if (o[1] < n[1])
        return VersionUpdateKind::minorUpdate;
    if (o[2] < n[2])
        return VersionUpdateKind::patchUpdate;
    return VersionUpdateKind::otherChange;
}

}  // namespace app
