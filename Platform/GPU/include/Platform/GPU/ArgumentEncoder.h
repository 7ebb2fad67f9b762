#pragma once
// Argument buffers: the parameter structure a kernel declares at one of its buffer
// indices, and the encoder that writes its members into a buffer.
//
// A kernel lists its argument structures with registerArgumentStructures (by the
// kernel's name, within the library of a bundle). Members are laid out in id order,
// each at the next offset aligned to its own alignment, as GPU shading languages lay
// out a struct: float 4 bytes (align 4), float2 8 (8), float4 16 (16), long 8 (8),
// long2 16 (16), long3 32 (32: three longs and eight bytes of padding), bool 1 (1). The
// encoded length is the end of the last member rounded up to the largest alignment.
//
// Thread rules: registration and lookup may be called from any thread. An encoder is
// used by one thread at a time.

#include <Platform/GPU/Library.h>
#include <Platform/GPU/Resources.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu {

enum class ArgumentType : std::uint8_t { float1, float2, float4, long1, long2, long3, boolean };

std::size_t sizeOf(ArgumentType type);
std::size_t alignmentOf(ArgumentType type);

// The structure a kernel reads at `bufferIndex`; member n has id n.
struct ArgumentStructure {
    std::size_t bufferIndex = 0;
    std::vector<ArgumentType> members;
};

enum class ArgumentEncoderError {
    noArgumentStructure,  // the function declares no structure at that buffer index
};
const char *text(ArgumentEncoderError error);

class ArgumentEncoder {
public:
    explicit ArgumentEncoder(std::vector<ArgumentType> members);

    std::size_t encodedLength() const { return encodedLength_; }
    std::size_t memberCount() const { return members_.size(); }
    // The member's type and byte offset; the member must exist.
    ArgumentType memberType(std::size_t id) const { return members_[id]; }
    std::size_t memberOffset(std::size_t id) const { return offsets_[id]; }

    // Points the encoder at a buffer (none detaches it). A buffer too short for the
    // structure from `offset` on is not taken.
    void setArgumentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset);
    const std::shared_ptr<Buffer> &argumentBuffer() const { return buffer_; }
    // The address of member `id` in the attached buffer; null without a buffer, for
    // an id beyond the structure or for private storage.
    void *constantData(std::size_t id) const;

private:
    std::vector<ArgumentType> members_;
    std::vector<std::size_t> offsets_;
    std::size_t encodedLength_ = 0;
    std::shared_ptr<Buffer> buffer_;
    std::size_t offset_ = 0;
};

// Declares the argument structures of a kernel of a bundle's library (replacing any
// declared before for that kernel).
void registerArgumentStructures(std::string bundleName, std::string functionName,
                                std::vector<ArgumentStructure> structures);
// The encoder for the structure `function` (of the library of `bundleName`) reads at
// `bufferIndex`.
std::expected<std::shared_ptr<ArgumentEncoder>, ArgumentEncoderError> makeArgumentEncoder(
    std::string_view bundleName, const Function &function, std::size_t bufferIndex);

}  // namespace platform::gpu
