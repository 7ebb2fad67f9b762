#pragma once
// Writes one Intel-hex record as text, its checksum computed here (the two's
// complement of the byte sum), independently of the reader under test.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace voltshell::testdata {

inline std::string hexLine(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> bytes{std::uint8_t(data.size()), std::uint8_t(address >> 8),
                                    std::uint8_t(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    bytes.push_back(std::uint8_t(0x100 - (sum & 0xFF)));
    std::string line = ":";
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

}  // namespace voltshell::testdata
