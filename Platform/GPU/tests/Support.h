#pragma once
// Helpers shared by the GPU layer's tests.

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gputest {

using namespace platform::gpu;

inline std::shared_ptr<Device> device() { return Device::systemDefault(); }

inline std::shared_ptr<Texture> makeTexture(const TextureDescriptor &d)
{
    auto t = device()->makeTexture(d);
    EXPECT_TRUE(t.has_value()) << (t ? "" : text(t.error()));
    return t ? *t : nullptr;
}

inline std::shared_ptr<Function> function(std::string_view library, std::string_view name)
{
    auto lib = device()->makeDefaultLibrary(library);
    EXPECT_TRUE(lib.has_value());
    if (!lib)
        return nullptr;
    auto f = (*lib)->makeFunction(name);
    EXPECT_TRUE(f.has_value()) << name;
    return f ? *f : nullptr;
}

inline std::shared_ptr<ComputePipelineState> computeState(std::string_view library, std::string_view name)
{
    auto state = device()->makeComputePipelineState(function(library, name));
    EXPECT_TRUE(state.has_value());
    return state ? *state : nullptr;
}

// Commits and waits; the status it ended with.
inline CommandBufferStatus run(const std::shared_ptr<CommandBuffer> &buffer)
{
    EXPECT_TRUE(buffer->commit().has_value());
    buffer->waitUntilCompleted();
    return buffer->status();
}

// Runs the current case again in a child of this program, with `environment` ("NAME=value
// ...", shell words) before it; at most 120 s (a child whose exit hangs is killed). The
// child's wait status and everything it wrote.
inline std::pair<int, std::string> runThisCaseInAChild(const std::string &environment)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    FILE *child = ::popen((environment + " timeout -s KILL 120 '" + self + "' --gtest_filter=" + info->test_suite_name() +
                           "." + info->name() + " 2>&1")
                              .c_str(),
                          "r");
    if (!child)
        return {-1, "could not start the child"};
    std::string output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, child)) > 0;)
        output.append(chunk, n);
    return {::pclose(child), std::move(output)};
}

// Bytes of a shared 2-D texture, rows packed.
inline std::vector<std::byte> contents(const Texture &t)
{
    const std::size_t row = t.width() * pixelFormatInfo(t.pixelFormat()).bytesPerPixel;
    std::vector<std::byte> bytes(row * t.height() * t.depth());
    EXPECT_TRUE(t.getBytes(bytes.data(), row, row * t.height(), Region{{}, t.size()}).has_value());
    return bytes;
}

}  // namespace gputest
