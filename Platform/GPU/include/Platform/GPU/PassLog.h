#pragma once
// A log of compute passes for tests: while a PassLogScope is alive, every compute
// dispatch encoded on its thread is recorded with the function, the textures and
// buffers bound and the grid, at the moment it is encoded. The bytes of each bound
// buffer are copied then, so a test sees what the pass was encoded with.
//
// Thread rules: a scope records the thread that made it; scopes nest (the innermost
// records). A log may be read from any thread.

#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {

struct PassBufferRecord {
    std::shared_ptr<Buffer> buffer;  // none for inline bytes (setBytes)
    std::size_t offset = 0;
    std::vector<std::byte> bytes;    // the bound bytes from `offset` at encoding time
};

struct PassRecord {
    std::string functionName;
    std::array<std::shared_ptr<Texture>, kMaxTextureArguments> textures{};
    std::array<std::optional<PassBufferRecord>, kMaxBufferArguments> buffers{};
    Size grid;
    Size threadsPerThreadgroup;

    // The indices with something bound, ascending.
    std::vector<std::size_t> textureIndices() const;
    std::vector<std::size_t> bufferIndices() const;
};

class PassLog {
public:
    std::vector<PassRecord> passes() const;
    std::size_t count() const;
    void clear();
    void append(PassRecord record);

private:
    mutable std::mutex mutex_;
    std::vector<PassRecord> passes_;
};

class PassLogScope {
public:
    explicit PassLogScope(PassLog &log);
    ~PassLogScope();
    PassLogScope(const PassLogScope &) = delete;
    PassLogScope &operator=(const PassLogScope &) = delete;

    // The log recording the calling thread, or null.
    static PassLog *current();

private:
    PassLog *previous_;
};

}  // namespace platform::gpu
