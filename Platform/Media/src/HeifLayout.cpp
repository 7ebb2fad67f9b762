/*
 * Reorders the property associations (ipma) of turned HEVC items inside a HEIF file's bytes and
 * swaps the width and height of their ispe where it holds the turned size. conformTurnedItems
 * walks the nested boxes down to the properties, plans a change for each item concerned and starts
 * writing only after everything has been parsed and checked, so a false return means untouched
 * bytes. The size in the HEVC parameter set, read bit by bit, decides whether an ispe is really
 * turned.
 */
#include "HeifLayout.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::media::detail {

namespace {

// The big-endian readers check no bounds; callers make sure of the room first.
std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

void putBE32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Offsets count from the start of the file, not of the parent box. `type` views the file's own
// bytes, so a box is valid only while that buffer is neither moved nor resized.
struct Box {
    std::string_view type;
    std::size_t payload = 0;  // offset of the content after the header
    std::size_t end = 0;
};

// The boxes between `begin` and `end`; nullopt when one does not fit.
std::optional<std::vector<Box>> children(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end)
{
    std::vector<Box> boxes;
    std::size_t at = begin;
    while (at < end) {
        if (end - at < 8)
            return std::nullopt;
        // A size of 1 says that a 64-bit size follows the type, making the header 16 bytes; a size
        // of 0 says that the box runs to the end of its parent.
        std::uint64_t size = be32(&file[at]);
        std::size_t header = 8;
        if (size == 1) {
            if (end - at < 16)
                return std::nullopt;
            size = std::uint64_t(be32(&file[at + 8])) << 32 | be32(&file[at + 12]);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size of at least the header keeps `at` moving, so the loop ends. Comparing with the
        // room left, not with at + size, cannot overflow on a huge 64-bit size.
        if (size < header || size > end - at)
            return std::nullopt;
        boxes.push_back({std::string_view(reinterpret_cast<const char *>(&file[at + 4]), 4), at + header,
                         at + std::size_t(size)});
        at += std::size_t(size);
    }
    return boxes;
}

// Gives the first match as a pointer into `boxes`, so the vector has to outlive it.
const Box *find(const std::vector<Box> &boxes, std::string_view type)
{
    for (const auto &b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Reads an HEVC sequence parameter set's bits (emulation prevention removed).
class Bits {
public:
    explicit Bits(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ok() const { return ok_; }
    std::uint32_t bit()
    {
        // Reading past the end gives zeros and clears ok_ for good, so a caller can read a whole
        // run of fields and check ok() once.
        if (at_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const std::uint32_t b = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
        ++at_;
        return b;
    }
    std::uint32_t bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | bit();
        return v;
    }
    // Checks nothing itself; a skip past the end shows at the next bit().
    void skip(std::size_t n) { at_ += n; }
    // Unsigned Exp-Golomb code: k zeros, a one, then k more bits, worth 2^k - 1 plus those bits.
    // The bits 00101 have k = 2 and give 3 + 1 = 4. A run of 32 zeros is refused, as its value
    // would not fit and the shift would be undefined.
    std::uint32_t ue()
    {
        int zeros = 0;
        while (ok_ && bit() == 0)
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        return zeros ? (std::uint32_t(1) << zeros) - 1 + bits(zeros) : 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The picture size an HEVC decoder puts out (the conformance window applied), from
// the first sequence parameter set in an `hvcC` box's content.
std::optional<std::array<std::uint32_t, 2>> codedSize(std::span<const std::uint8_t> hvcC)
{
    // The configuration has 22 fixed bytes, then the number of NAL unit arrays in byte 22, so the
    // first array starts at 23.
    if (hvcC.size() < 23)
        return std::nullopt;
    std::size_t at = 23;
    const int arrays = hvcC[22];
    for (int a = 0; a < arrays; ++a) {
        // Each check here keeps `at` within the size, so these unsigned subtractions cannot wrap.
        if (hvcC.size() - at < 3)
            return std::nullopt;
        const int nalType = hvcC[at] & 0x3f;
        const int count = be16(&hvcC[at + 1]);
        at += 3;
        for (int n = 0; n < count; ++n) {
            if (hvcC.size() - at < 2)
                return std::nullopt;
            const std::size_t length = be16(&hvcC[at]);
            at += 2;
            if (hvcC.size() - at < length)
                return std::nullopt;
            // Type 33 is the sequence parameter set. Its first two bytes are the NAL unit header,
            // which the copy below leaves out.
            if (nalType == 33 && length > 2) {
                std::vector<std::uint8_t> rbsp;
                int zeros = 0;
                for (std::size_t i = at + 2; i < at + length; ++i) {
                    // An encoder puts a 3 after two zero bytes so that no start code appears in
                    // the data. It has to go before bits are counted: 00 00 03 01 becomes 00 00
                    // 01.
                    if (zeros >= 2 && hvcC[i] == 3) {
                        zeros = 0;
                        continue;
                    }
                    zeros = hvcC[i] == 0 ? zeros + 1 : 0;
                    rbsp.push_back(hvcC[i]);
                }
                Bits b(std::move(rbsp));
                b.skip(4);
                const int subLayers = int(b.bits(3));
                b.skip(1);
                b.skip(96);  // the general profile, tier and level
                std::array<bool, 8> profilePresent{}, levelPresent{};
                for (int i = 0; i < subLayers; ++i) {
                    profilePresent[std::size_t(i)] = b.bit();
                    levelPresent[std::size_t(i)] = b.bit();
                }
                // With any sub-layers, their flag pairs are padded to eight: for 2 sub-layers, 4
                // bits are read and 12 skipped.
                if (subLayers > 0)
                    b.skip(std::size_t(2 * (8 - subLayers)));
                // A present sub-layer profile takes 88 bits and a present level 8.
                for (int i = 0; i < subLayers; ++i)
                    b.skip((profilePresent[std::size_t(i)] ? 88 : 0) + (levelPresent[std::size_t(i)] ? 8 : 0));
                b.ue();  // sps_seq_parameter_set_id
                const std::uint32_t chroma = b.ue();
                // Only 4:4:4 streams carry this extra flag, about separately coded colour planes.
                if (chroma == 3)
                    b.skip(1);
                std::uint32_t width = b.ue(), height = b.ue();
                if (b.bit()) {  // conformance window, in chroma samples
                    const std::uint32_t unitX = chroma == 1 || chroma == 2 ? 2 : 1, unitY = chroma == 1 ? 2 : 1;
                    const std::uint32_t left = b.ue(), right = b.ue(), top = b.ue(), bottom = b.ue();
                    // The offsets count chroma samples, so 4:2:0 doubles them: a coded height of
                    // 1088 with a bottom offset of 4 gives 1088 - 2 * 4 = 1080.
                    width -= unitX * (left + right);
                    height -= unitY * (top + bottom);
                }
                if (!b.ok() || width == 0 || height == 0)
                    return std::nullopt;
                return std::array{width, height};
            }
            at += length;
        }
    }
    return std::nullopt;
}

// These properties change the picture on output, so their place in the list matters; the others
// here count as descriptive.
bool transformative(std::string_view type) { return type == "irot" || type == "imir" || type == "clap"; }

}  // namespace

bool conformTurnedItems(Bytes &file)
{
    const std::span<const std::uint8_t> bytes(file);
    const auto top = children(bytes, 0, file.size());
    const Box *meta = top ? find(*top, "meta") : nullptr;
    if (!meta || meta->end - meta->payload < 4)
        return false;
    // The 4 bytes skipped are meta's version and flags, which come before its child boxes.
    const auto inMeta = children(bytes, meta->payload + 4, meta->end);
    const Box *iprp = inMeta ? find(*inMeta, "iprp") : nullptr;
    const auto inIprp = iprp ? children(bytes, iprp->payload, iprp->end) : std::nullopt;
    const Box *ipco = inIprp ? find(*inIprp, "ipco") : nullptr;
    const auto properties = ipco ? children(bytes, ipco->payload, ipco->end) : std::nullopt;
    if (!properties)
        return false;

    // One entry of an item's property list, stored in one or two bytes: the top bit is the
    // essential flag and the rest the index, where 0 stands for no property.
    struct Association {
        std::size_t at;  // offset of its bytes in the file
        bool essential;
        std::size_t index;  // 1-based into `properties`
    };
    // The planned rewrite of one item. `order` holds the same associations rearranged, so written
    // from firstAt on it fills exactly the bytes they had.
    struct Change {
        std::size_t firstAt;
        std::size_t width;  // bytes an association takes
        std::vector<Association> order;
        std::optional<std::size_t> swappedSize;  // the ispe property to swap
    };
    std::vector<Change> changes;
    // Counted by property index, since several items may share one ispe: how many associations use
    // it, and how many of those need it swapped.
    std::map<std::size_t, int> ispeUsers, ispeSwaps;
    for (const Box &ipma : *inIprp) {
        if (ipma.type != "ipma")
            continue;
        if (ipma.end - ipma.payload < 8)
            return false;
        const int version = file[ipma.payload];
        // The lowest flag bit selects two-byte associations with a 15-bit index in place of one
        // byte with 7 bits.
        const bool wide = file[ipma.payload + 3] & 1;
        const std::size_t width = wide ? 2 : 1;
        std::size_t at = ipma.payload + 4;
        const std::uint32_t entries = be32(&file[at]);
        at += 4;
        for (std::uint32_t e = 0; e < entries; ++e) {
            // Item IDs take 16 bits in version 0 and 32 bits from version 1 on; the extra byte
            // checked below is the association count.
            const std::size_t idBytes = version < 1 ? 2 : 4;
            if (ipma.end - at < idBytes + 1)
                return false;
            at += idBytes;
            const int count = file[at++];
            if (ipma.end - at < std::size_t(count) * width)
                return false;
            std::vector<Association> list;
            for (int i = 0; i < count; ++i, at += width) {
                const unsigned v = wide ? be16(&file[at]) : file[at];
                const unsigned mask = wide ? 0x7fffu : 0x7fu;
                // The one-byte value 0x83 reads as essential, property 3; in the wide form the
                // same is 0x8003.
                list.push_back({at, bool(v >> (wide ? 15 : 7)), v & mask});
                // Lets the code below use (*properties)[index - 1] without another check, once
                // index 0 is ruled out.
                if (list.back().index > properties->size())
                    return false;
            }
            const auto typeOf = [&](const Association &a) {
                return a.index ? (*properties)[a.index - 1].type : std::string_view();
            };
            std::optional<std::size_t> hvcC, ispe;
            bool turnedFirst = false, seenTransform = false, clap = false;
            int quarterTurns = 0;
            for (const auto &a : list) {
                const auto type = typeOf(a);
                if (type == "hvcC")
                    hvcC = a.index;
                if (type == "ispe") {
                    ispe = a.index;
                    // Counted before items are skipped below, so that an item needing no change
                    // still protects an ispe it shares.
                    ++ispeUsers[a.index];
                }
                if (type == "clap")
                    clap = true;
                if (type == "irot") {
                    const Box &irot = (*properties)[a.index - 1];
                    // The low two bits give the rotation in quarter turns.
                    if (irot.end > irot.payload)
                        quarterTurns = file[irot.payload] & 3;
                }
                if (transformative(type))
                    seenTransform = true;
                else if (seenTransform && !type.empty())
                    turnedFirst = true;
            }
            // Only libheif's layout: an HEVC picture whose transforms come before a
            // descriptive property, with no clean aperture (which changes the size).
            if (!turnedFirst || !hvcC || clap)
                continue;
            // The list cannot be empty here, as turnedFirst needs a transform and a property after
            // it.
            Change change{list.front().at, width, {}, std::nullopt};
            // Two passes keep the relative order within both groups. For the transforms this
            // matters: a rotation followed by a mirror is not the same as the reverse.
            for (const auto &a : list)
                if (!transformative(typeOf(a)))
                    change.order.push_back(a);
            for (auto a : list)
                if (transformative(typeOf(a))) {
                    a.essential = true;
                    change.order.push_back(a);
                }
            // A half turn leaves width and height as they are, so only an odd number of quarter
            // turns can have swapped them.
            if (ispe && quarterTurns % 2 == 1) {
                const Box &size = (*properties)[*ispe - 1];
                const Box &config = (*properties)[*hvcC - 1];
                const auto coded = codedSize(bytes.subspan(config.payload, config.end - config.payload));
                if (size.end - size.payload >= 12 && coded) {
                    const std::uint32_t w = be32(&file[size.payload + 4]), h = be32(&file[size.payload + 8]);
                    // Swapped only if the stream proves it: a 1920 x 1080 stream with an ispe of
                    // 1080 x 1920 qualifies, while an ispe that already says 1920 x 1080 stays.
                    if (w == (*coded)[1] && h == (*coded)[0] && w != h) {
                        change.swappedSize = *ispe;
                        ++ispeSwaps[*ispe];
                    }
                }
            }
            changes.push_back(std::move(change));
        }
    }
    // An ispe shared with an item it is right for stays as it is (and so does the file).
    for (const auto &[index, swaps] : ispeSwaps)
        if (swaps != ispeUsers[index])
            return false;
    // Also where a second call on a mended file ends, as no transform stands before a descriptive
    // property any more.
    if (changes.empty())
        return false;
    for (const auto &change : changes) {
        std::size_t at = change.firstAt;
        for (const auto &a : change.order) {
            if (change.width == 2) {
                const unsigned v = (a.essential ? 0x8000u : 0u) | unsigned(a.index);
                file[at] = std::uint8_t(v >> 8);
                file[at + 1] = std::uint8_t(v);
            } else {
                file[at] = std::uint8_t((a.essential ? 0x80u : 0u) | unsigned(a.index));
            }
            at += change.width;
        }
    }
    // Goes by property and not by item, so an ispe shared by two turned items is swapped once and
    // not swapped back.
    for (const auto &swap : ispeSwaps) {
        const Box &size = (*properties)[swap.first - 1];
        const std::uint32_t w = be32(&file[size.payload + 4]), h = be32(&file[size.payload + 8]);
        putBE32(&file[size.payload + 4], h);
        putBE32(&file[size.payload + 8], w);
    }
    return true;
}

}  // namespace platform::media::detail
