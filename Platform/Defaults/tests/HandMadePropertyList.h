#pragma once
// Binary property lists assembled object by object, for tests that need
// structures no writer produces: deep nesting, shared or circular references,
// offsets and references out of range.

#include <cstdint>
#include <string>
#include <vector>

class HandMadePropertyList {
public:
    // An array object referring to the given objects (by index).
    std::size_t array(const std::vector<std::uint64_t> &items) { return add(0xA0, items); }
    // A dictionary object of keys and values (by index), keys first as the format stores them.
    std::size_t dictionary(const std::vector<std::uint64_t> &keys, const std::vector<std::uint64_t> &values)
    {
        std::vector<std::uint64_t> refs = keys;
        refs.insert(refs.end(), values.begin(), values.end());
        return add(0xD0, refs, keys.size());
    }
    // A one-byte integer object.
    std::size_t integer(std::uint8_t value)
    {
        objects_.push_back({0x10, value});
        return objects_.size() - 1;
    }
    // An ASCII text object of up to 14 characters.
    std::size_t text(const std::string &s)
    {
        std::vector<std::uint8_t> o{static_cast<std::uint8_t>(0x50 | s.size())};
        o.insert(o.end(), s.begin(), s.end());
        objects_.push_back(o);
        return objects_.size() - 1;
    }

    // A UTF-16 text object of up to 14 code units (big-endian, as the format stores them).
    std::size_t utf16Text(const std::u16string &s)
    {
        std::vector<std::uint8_t> o{static_cast<std::uint8_t>(0x60 | s.size())};
        for (const char16_t c : s) {
            o.push_back(static_cast<std::uint8_t>(c >> 8));
            o.push_back(static_cast<std::uint8_t>(c & 0xFF));
        }
        objects_.push_back(o);
        return objects_.size() - 1;
    }

    // `count` arrays, each holding the next, the last one empty: the first is the top.
    static std::vector<std::uint8_t> nestedArrays(std::size_t count)
    {
        HandMadePropertyList list;
        for (std::size_t i = 0; i < count; ++i)
            list.array(i + 1 < count ? std::vector<std::uint64_t>{i + 1} : std::vector<std::uint64_t>{});
        return list.bytes(0);
    }

    // The file with `top` as its top object. `tableOffsetDelta` moves the recorded
    // offset table, `badOffset` makes that object's recorded offset point past the table.
    std::vector<std::uint8_t> bytes(std::uint64_t top, std::int64_t tableOffsetDelta = 0,
                                    std::int64_t badOffset = -1) const
    {
        std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        for (const auto &o : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.begin(), o.end());
        }
        const std::uint64_t table = out.size();
        for (std::size_t i = 0; i < offsets.size(); ++i)
            put(out, std::int64_t(i) == badOffset ? table + 1000 : offsets[i], 4);
        out.insert(out.end(), 6, 0);
        out.push_back(4);            // offset size
        out.push_back(kRefSize);     // reference size
        put(out, objects_.size(), 8);
        put(out, top, 8);
        put(out, std::uint64_t(std::int64_t(table) + tableOffsetDelta), 8);
        return out;
    }

private:
    static constexpr std::uint8_t kRefSize = 4;

    static void put(std::vector<std::uint8_t> &out, std::uint64_t value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::size_t add(std::uint8_t marker, const std::vector<std::uint64_t> &refs, std::size_t count = SIZE_MAX)
    {
        if (count == SIZE_MAX)
            count = refs.size();
        std::vector<std::uint8_t> o;
        if (count < 15) {
            o.push_back(static_cast<std::uint8_t>(marker | count));
        } else {
            o.push_back(static_cast<std::uint8_t>(marker | 0x0F));
            o.push_back(0x12);  // a four-byte integer count follows
            put(o, count, 4);
        }
        for (std::uint64_t r : refs)
            put(o, r, kRefSize);
        objects_.push_back(std::move(o));
        return objects_.size() - 1;
    }

    std::vector<std::vector<std::uint8_t>> objects_;
};
