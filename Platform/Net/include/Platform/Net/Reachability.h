#pragma once
// Whether the network can be reached now: the machine has a usable default route
// (IPv4 or IPv6), so the any-address is reachable without a connection having to
// be brought up first.

#include <string_view>

namespace platform::net {

// From the kernel's routing tables (/proc/net/route, /proc/net/ipv6_route).
bool isConnectedToNetwork();

// The same decision on the tables' text: a default route that is up and not a
// reject route, on an interface other than loopback.
bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes);

}  // namespace platform::net
