/*
 * Works out where each member of an argument structure lies in a buffer and hands out pointers for
 * writing constants there. Structures are registered by bundle and function name in one
 * process-wide table behind a mutex. makeArgumentEncoder picks one by buffer index and builds an
 * encoder, whose constructor fixes the offsets. An accepted buffer must then be set before
 * constantData returns anything but null.
 */
#include <Platform/GPU/ArgumentEncoder.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace platform::gpu {

std::size_t sizeOf(ArgumentType type)
{
    switch (type) {
    case ArgumentType::float1: return 4;
    case ArgumentType::float2: return 8;
    case ArgumentType::float4: return 16;
    case ArgumentType::long1: return 8;
    case ArgumentType::long2: return 16;
    case ArgumentType::long3: return 32;
    case ArgumentType::boolean: return 1;
    }
    return 0;
}

std::size_t alignmentOf(ArgumentType type)
{
    return type == ArgumentType::long3 ? 32 : sizeOf(type);
}

const char *text(ArgumentEncoderError error)
{
    switch (error) {
    case ArgumentEncoderError::noArgumentStructure:
        return "The function declares no argument structure at that buffer index.";
    }
    return "Unknown argument encoder error.";
}

ArgumentEncoder::ArgumentEncoder(std::vector<ArgumentType> members) : members_(std::move(members))
{
    // Each member starts at the next multiple of its alignment, and the total is rounded up to the
    // largest one. For float1, float4, boolean: offsets 0, 16, 32, end 33, encoded length 48.
    std::size_t end = 0;
    std::size_t largest = 1;
    offsets_.reserve(members_.size());
    for (const auto type : members_) {
        const std::size_t align = alignmentOf(type);
        end = (end + align - 1) / align * align;
        offsets_.push_back(end);
        end += sizeOf(type);
        largest = std::max(largest, align);
    }
    encodedLength_ = (end + largest - 1) / largest * largest;
}

void ArgumentEncoder::setArgumentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset)
{
    // The offset is compared first because the subtraction is unsigned and would wrap. A buffer
    // too short for the structure is treated like null, which also drops the buffer set before.
    if (buffer && (offset > buffer->length() || buffer->length() - offset < encodedLength_))
        buffer = nullptr;
    buffer_ = std::move(buffer);
    offset_ = buffer_ ? offset : 0;
}

void *ArgumentEncoder::constantData(std::size_t id) const
{
    if (!buffer_ || id >= members_.size())
        return nullptr;
    auto *base = static_cast<std::byte *>(buffer_->contents());
    return base == nullptr ? nullptr : base + offset_ + offsets_[id];
}

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::vector<ArgumentStructure>, std::less<>> structures;
};

Registry &registry()
{
    static Registry r;
    return r;
}

}  // namespace

void registerArgumentStructures(std::string bundleName, std::string functionName,
                                std::vector<ArgumentStructure> structures)
{
    auto &r = registry();
    const std::lock_guard lock(r.mutex);
    // Registering the same pair again replaces its whole list.
    r.structures[{std::move(bundleName), std::move(functionName)}] = std::move(structures);
}

std::expected<std::shared_ptr<ArgumentEncoder>, ArgumentEncoderError> makeArgumentEncoder(
    std::string_view bundleName, const Function &function, std::size_t bufferIndex)
{
    auto &r = registry();
    const std::lock_guard lock(r.mutex);
    const auto it = r.structures.find(std::pair{std::string(bundleName), function.name()});
    if (it == r.structures.end())
        return std::unexpected(ArgumentEncoderError::noArgumentStructure);
    // The first structure with this index wins. The encoder gets its own copy of the members, so
    // later registrations don't affect it.
    for (const auto &s : it->second)
        if (s.bufferIndex == bufferIndex)
            return std::make_shared<ArgumentEncoder>(s.members);
    return std::unexpected(ArgumentEncoderError::noArgumentStructure);
}

}  // namespace platform::gpu
