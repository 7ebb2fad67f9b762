/*
 * Appends big-endian integers, type codes and raw bytes to a growing byte vector, and wraps
 * finished payloads in sized boxes. Nested boxes are built from the inside out, since a box's size
 * comes from its complete payload. The read and write helpers take bare pointers with no length,
 * so the caller must guarantee 4 or 8 bytes there.
 */
#pragma once
// Big-endian fields and boxes of QuickTime files, built in memory.

#include <cstdint>
#include <vector>

namespace platform::media::movie {

using Bytes = std::vector<std::uint8_t>;

inline void put8(Bytes &b, std::uint8_t v) { b.push_back(v); }
inline void put16(Bytes &b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put32(Bytes &b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}
inline void put64(Bytes &b, std::uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}
// The array reference takes four characters plus the terminator, which is not written.
inline void putType(Bytes &b, const char (&type)[5])
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(type[i]));
}
inline void putBytes(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline std::uint32_t read32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t read64(const std::uint8_t *p) { return (std::uint64_t(read32(p)) << 32) | read32(p + 4); }
inline void write32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void write64(std::uint8_t *p, std::uint64_t v)
{
    write32(p, std::uint32_t(v >> 32));
    write32(p + 4, std::uint32_t(v));
}

inline Bytes box(const char (&type)[5], const Bytes &payload)
{
    Bytes b;
    // The size counts its own 4 bytes and the 4 of the type: a 12-byte payload gives 20.
    put32(b, std::uint32_t(8 + payload.size()));
    putType(b, type);
    putBytes(b, payload);
    return b;
}
inline Bytes fullBox(const char (&type)[5], std::uint8_t version, std::uint32_t flags, const Bytes &payload)
{
    Bytes p;
    // Version 1 with flags 3 gives 0x01000003; the mask keeps larger flags out of the version
    // byte.
    put32(p, (std::uint32_t(version) << 24) | (flags & 0xffffff));
    putBytes(p, payload);
    return box(type, p);
}

}  // namespace platform::media::movie
