/*
 * Records the compute passes a thread encodes into a log that the thread has made current. A scope
 * object installs the log and puts the previous one back when it ends; recordPass copies the
 * pass's arguments into a record and appends it. The log's mutex lets other threads read or clear
 * it meanwhile.
 */
#include <Platform/GPU/PassLog.h>

#include "Internal.h"

#include <algorithm>

namespace platform::gpu {

namespace {
// Per thread, so a scope on one thread does not capture passes encoded on another.
thread_local PassLog *currentLog = nullptr;
}

std::vector<std::size_t> PassRecord::textureIndices() const
{
    // Slots may be sparse: with textures bound at 0 and 3 the result is {0, 3}.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i])
            indices.push_back(i);
    return indices;
}

std::vector<std::size_t> PassRecord::bufferIndices() const
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i])
            indices.push_back(i);
    return indices;
}

std::vector<PassRecord> PassLog::passes() const
{
    const std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which later appends and clears leave untouched.
    return passes_;
}

std::size_t PassLog::count() const
{
    const std::lock_guard lock(mutex_);
    return passes_.size();
}

void PassLog::clear()
{
    const std::lock_guard lock(mutex_);
    passes_.clear();
}

void PassLog::append(PassRecord record)
{
    const std::lock_guard lock(mutex_);
    passes_.push_back(std::move(record));
}

PassLogScope::PassLogScope(PassLog &log) : previous_(currentLog)
{
    currentLog = &log;
}

PassLogScope::~PassLogScope()
{
    // Nested scopes must end in reverse order on the thread that opened them, or the wrong log
    // becomes current.
    currentLog = previous_;
}

PassLog *PassLogScope::current()
{
    return currentLog;
}

namespace detail {

void recordPass(const ComputePipelineState &pipeline, const StageArguments &arguments, Size grid,
                Size threadsPerThreadgroup)
{
    PassLog *log = currentLog;
    if (log == nullptr)
        return;
    PassRecord record;
    record.functionName = pipeline.function().name();
    // Textures are kept by reference, not by content: later writes to them show through the
    // record.
    record.textures = arguments.textures;
    for (std::size_t i = 0; i < arguments.buffers.size(); ++i) {
        const auto &binding = arguments.buffers[i];
        // Inline bytes take precedence over a buffer in the same slot, and are recorded with no
        // buffer and offset 0.
        if (binding.bytes) {
            record.buffers[i] = PassBufferRecord{nullptr, 0, *binding.bytes};
        } else if (binding.buffer) {
            PassBufferRecord r{binding.buffer, binding.offset, {}};
            // contents() is null unless the storage is shared, and then the bytes stay empty.
            // Otherwise they are a snapshot from the offset to the buffer's end: length 256 at
            // offset 64 copies 192 bytes.
            if (const auto *base = static_cast<const std::byte *>(binding.buffer->contents()))
                r.bytes.assign(base + binding.offset, base + binding.buffer->length());
            record.buffers[i] = std::move(r);
        }
    }
    record.grid = grid;
    record.threadsPerThreadgroup = threadsPerThreadgroup;
    log->append(std::move(record));
}

}  // namespace detail

}  // namespace platform::gpu
