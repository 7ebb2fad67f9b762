// Reachability: the decision on routing tables as the kernel writes them, and on
// this machine the same answer as iproute2's `ip route show default`.

#include <Platform/Net/Reachability.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using platform::net::hasDefaultRoute;

const std::string kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string kIpv6Zero(32, '0');

// Builds one row in the layout of the kernel's IPv6 table. Source, next hop, metric and counters
// are fixed because the cases differ only in the four arguments. The prefix length is hex: "40"
// means 64 bits.
std::string ipv6Line(const std::string &destination, const char *prefix, const char *flags, const char *device)
{
    return destination + " " + prefix + " " + kIpv6Zero + " 00 fd000000000000000000000000000001 00000400 00000004 "
           "00000000 " + flags + " " + device + "\n";
}

TEST(Reachability, DefaultRoutesDecide)
{
    struct Case {
        const char *name;
        std::string ipv4, ipv6;
        bool reachable;
    };
    const std::string local4 = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The IPv4 flags are hex bits: 1 is up, 2 is gateway, 200 is reject. So 0003 is a usable
    // gateway route, 0002 lacks the up bit and 0201 is up but rejects. An all-zero destination is
    // therefore not enough for a true answer.
    const Case cases[] = {
        {"no tables", "", "", false},
        {"only a local network", kIpv4Header + local4, "", false},
        {"IPv4 default route", kIpv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n" + local4,
         "", true},
        {"IPv4 default route that is down", kIpv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         "", false},
        {"IPv4 reject route", kIpv4Header + "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"the header alone names no route", "Iface\tDestination\tGateway\tFlags\n", "", false},
        {"IPv6 default route", kIpv4Header, ipv6Line(kIpv6Zero, "00", "00000003", "eth0"), true},
        {"IPv6 unreachable default on loopback", kIpv4Header, ipv6Line(kIpv6Zero, "00", "00200200", "lo"), false},
        {"IPv6 local prefix only", kIpv4Header,
         ipv6Line("fd000000000000000000000000000000", "40", "00000001", "eth0"), false},
        {"garbage", "\x01\x02 x y z\n", "not a table at all\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasDefaultRoute(c.ipv4, c.ipv6), c.reachable);
    }
}

std::string run(const char *command)
{
    std::string out;
    // With pclose as the deleter, the pipe is closed and the child waited for on each way out.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command, "r"), ::pclose);
    if (!pipe)
        return out;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

TEST(Reachability, AgreesWithIproute2OnThisMachine)
{
    if (run("command -v ip").empty())
        GTEST_SKIP() << "iproute2 is not installed";
    // A default route that is not unreachable/prohibit/blackhole.
    const auto routes = run("{ ip -4 route show default; ip -6 route show default; } 2>/dev/null "
                            "| grep -v -E '^(unreachable|prohibit|blackhole)'");
    // A line left after the grep is a usable default route of either family, so one is enough to
    // expect true. The lines are printed on a mismatch.
    EXPECT_EQ(platform::net::isConnectedToNetwork(), !routes.empty()) << routes;
}

}  // namespace
