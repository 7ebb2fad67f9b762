/*
 * Decides whether the machine has a usable default route by reading the kernel's IPv4 and IPv6
 * routing tables as text. isConnectedToNetwork() loads both tables afresh on each call and passes
 * them to hasDefaultRoute(), which works on text alone and so can be given made-up tables. One
 * matching line in either table is enough.
 */
#include <Platform/Net/Reachability.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform::net {
namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

std::vector<std::string> fields(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string field; in >> field;)
        result.push_back(std::move(field));
    return result;
}

// Takes bare hexadecimal digits and requires the whole text to be used, so "0x3", "3z" and empty
// text fail. "0003" gives 3, which has the up bit and lacks the reject bit.
bool hexValue(const std::string &text, unsigned &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

bool usable(const std::string &flags, const std::string &device)
{
    unsigned value = 0;
    return hexValue(flags, value) && (value & kRouteUp) && !(value & kRouteReject) && device != "lo";
}

// Lines after the header: Iface Destination Gateway Flags RefCnt Use Metric Mask …
bool ipv4Default(std::string_view table)
{
    std::istringstream in{std::string(table)};
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const auto f = fields(line);
        // Both destination and mask must be zero: a zero destination with another mask covers only
        // part of the address space. The size test comes first because it guards f[7].
        if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000" && usable(f[3], f[0]))
            return true;
    }
    return false;
}

// Lines: destination, its prefix length, source, its prefix length, next hop, metric,
// references, use, flags, interface.
bool ipv6Default(std::string_view table)
{
    std::istringstream in{std::string(table)};
    // This table has no header, so the first line already counts as a route.
    for (std::string line; std::getline(in, line);) {
        const auto f = fields(line);
        if (f.size() >= 10 && f[0] == std::string(32, '0') && f[1] == "00" && usable(f[8], f[9]))
            return true;
    }
    return false;
}

std::string contents(const char *path)
{
    std::ifstream in(path);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string, which the parsers read as a table
    // without routes.
    out << in.rdbuf();
    return out.str();
}

}  // namespace

bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes)
{
    return ipv4Default(ipv4Routes) || ipv6Default(ipv6Routes);
}

bool isConnectedToNetwork()
{
    return hasDefaultRoute(contents("/proc/net/route"), contents("/proc/net/ipv6_route"));
}

}  // namespace platform::net
