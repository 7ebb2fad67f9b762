/*
 * Checks the parts that effect nodes share: splitting a frame into thread groups, laying out
 * attribute values in an argument block, binding textures and buffers, and coping with a kernel
 * that does not exist. Layout tests register a kernel name with its argument types and build a
 * node over it, so the encoded bytes can be read without running anything. Binding tests read a
 * pass log. The test with two queued frames has to hold the queue back, because it is about values
 * that change between encoding and running.
 */
#include "EffectGraphSupport.h"

#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/EffectGraph/UVMapper.h>

#include <Platform/GPU/PassLog.h>

#include <future>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

TEST(EffectThreadgroups, CoverTheOutputInWholeGroups)
{
    LevelNode node;
    ASSERT_TRUE(node.kernelConfig());
    // 1920 / 32 is exactly 60, while 1080 / 32 = 33.75 is rounded up to 34. The last row of groups
    // then reaches 34 × 32 = 1088, eight lines past the picture.
    const auto size = MetalCore::getThreadgroups(*node.kernelConfig()->pipelineState, gpu::Size{1920, 1080, 1});
    EXPECT_EQ(size.threadCount.width, 32u);
    EXPECT_EQ(size.threadCount.height, 32u);
    EXPECT_EQ(size.groupCount.width, 60u);
    EXPECT_EQ(size.groupCount.height, 34u);
    EXPECT_EQ(size.groupCount.depth, 1u);
}

TEST(ArgumentEncoderLayout, MembersAlignAsTheShadingLanguageDoes)
{
    using T = gpu::ArgumentType;
    // Each member starts at the next multiple of its alignment. The long3 aligns to 32 and takes
    // 32 bytes, so the bool lands at 64; the float2 aligns to 8 and moves from 65 to 72; the
    // float4 aligns to 16 and starts at 80, where the float2 ends. The total of 96 is already a
    // multiple of 32.
    const gpu::ArgumentEncoder e({T::float1, T::long3, T::boolean, T::float2, T::float4});
    EXPECT_EQ(e.memberOffset(0), 0u);
    EXPECT_EQ(e.memberOffset(1), 32u);
    EXPECT_EQ(e.memberOffset(2), 64u);
    EXPECT_EQ(e.memberOffset(3), 72u);
    EXPECT_EQ(e.memberOffset(4), 80u);
    EXPECT_EQ(e.encodedLength(), 96u);
    EXPECT_EQ(e.constantData(0), nullptr);  // no buffer yet
}

// A node over a test kernel with its own encoding keys.
class KeyedNode final : public ComputeNode {
public:
    KeyedNode(std::string kernel, std::vector<std::string> keys, AttributeMap attributes)
        : ComputeNode(ComputeKernelDescriptor{std::move(kernel), 2}, std::move(attributes)), keys_(std::move(keys))
    {
        // This call belongs in the derived constructor. While the base constructor runs, a virtual
        // call would not reach the override below, and keys_ would not exist yet.
        encodeArgBuffer();
    }
    // Position in this list decides which argument member a key fills: the first key goes to
    // member 0, the next to member 1.
    std::vector<std::string> orderedEncodingKeys() const override { return keys_; }

private:
    std::vector<std::string> keys_;
};

TEST(ArgumentBlock, EachPayloadWritesItsPinnedBytes)
{
    using T = gpu::ArgumentType;
    // Registered before the node is built, because the constructor encodes against this layout.
    // The eight types stand in the same order as the eight keys below.
    addTestKernel("argumentLayoutTestKernel",
                  {{2, {T::long3, T::float1, T::float2, T::float4, T::long1, T::long2, T::boolean, T::float1}}});
    KeyedNode node("argumentLayoutTestKernel", {"i3", "f", "f2", "f4", "i", "i2", "b", "color"},
                   {{"i3", AttributeValue::makeInt3({1, 2, 3}, {0, 0, 0}, {9, 9, 9})},
                    {"f", AttributeValue::makeFloat(0.25f, 0, 1)},
                    {"f2", AttributeValue::makeFloat2({1.5f, -2}, {}, {})},
                    {"f4", AttributeValue::makeFloat4({1, 2, 3, 4}, {}, {})},
                    {"i", AttributeValue::makeInt(-7, 0, 1)},
                    {"i2", AttributeValue::makeInt2({5, 6}, {}, {})},
                    {"b", AttributeValue::makeBool(true)},
                    {"color", AttributeValue::makeColorSelector(1, 1, 1, 1)}});
    const auto bytes = node.argumentBytes();
    ASSERT_EQ(bytes.size(), 128u);  // 104 bytes of members, rounded to the 32-byte alignment
    // Int3: 32 bytes, three 64-bit integers then eight zeros.
    EXPECT_EQ(read<std::int64_t>(bytes, 0), 1);
    EXPECT_EQ(read<std::int64_t>(bytes, 8), 2);
    EXPECT_EQ(read<std::int64_t>(bytes, 16), 3);
    EXPECT_EQ(read<std::int64_t>(bytes, 24), 0);
    EXPECT_EQ(read<float>(bytes, 32), 0.25f);
    // The float ends at 36, so the float2 moves up to 40 for its 8-byte alignment. It ends at 48,
    // which already suits the float4.
    EXPECT_EQ(read<float>(bytes, 40), 1.5f);
    EXPECT_EQ(read<float>(bytes, 44), -2.0f);
    EXPECT_EQ(read<float>(bytes, 48), 1.0f);
    EXPECT_EQ(read<float>(bytes, 60), 4.0f);
    EXPECT_EQ(read<std::int64_t>(bytes, 64), -7);  // ranges never reach the kernel
    // The single integer ends at 72, but a pair of 64-bit integers aligns to 16 bytes and so
    // starts at 80.
    EXPECT_EQ(read<std::int64_t>(bytes, 80), 5);
    EXPECT_EQ(read<std::int64_t>(bytes, 88), 6);
    EXPECT_EQ(read<std::uint8_t>(bytes, 96), 1);
    EXPECT_EQ(read<float>(bytes, 100), 0.0f);  // a colour selector leaves its member alone
}

TEST(ArgumentBlock, MissingKeysAndOtherKeysLeaveTheirMembersAlone)
{
    using T = gpu::ArgumentType;
    addTestKernel("twoFloatTestKernel", {{2, {T::float1, T::float1}}});
    // `first` is listed for encoding but has no attribute, so its member stays at zero.
    KeyedNode node("twoFloatTestKernel", {"first", "second"}, {{"second", AttributeValue::makeFloat(0.75f, 0, 1)}});
    auto bytes = node.argumentBytes();
    EXPECT_EQ(read<float>(bytes, 0), 0.0f);
    EXPECT_EQ(read<float>(bytes, 4), 0.75f);

    // A key outside the encoding list is still stored and can be read back; it just has no place
    // in the block.
    node.updateAttribute("unrelated", AttributeValue::makeFloat(9, 0, 1));
    EXPECT_EQ(node.attribute("unrelated")->as<float>(), 9.0f);
    bytes = node.argumentBytes();
    EXPECT_EQ(read<float>(bytes, 0), 0.0f);
    EXPECT_EQ(read<float>(bytes, 4), 0.75f);

    // A value wider than its member (a float4 for a float) is not written over the next.
    node.updateAttribute("first", AttributeValue::makeFloat4({1, 2, 3, 4}, {}, {}));
    bytes = node.argumentBytes();
    // Written in full, 16 bytes at offset 0 would cover `second` and run past the two floats. The
    // value is dropped as a whole, so not even its leading 1 arrives.
    EXPECT_EQ(read<float>(bytes, 0), 0.0f);
    EXPECT_EQ(read<float>(bytes, 4), 0.75f);
}

TEST(ComputeNodeLoading, MissingKernelIsATypedStateAndRendersNothing)
{
    class Missing final : public ComputeNode {
    public:
        // Construction must succeed although the lookup fails, and encodeArgBuffer must cope with
        // having no layout to write into.
        Missing() : ComputeNode(ComputeKernelDescriptor{"noSuchKernel", 2}, {}) { encodeArgBuffer(); }
    } node;
    EXPECT_FALSE(node.kernelConfig());
    EXPECT_EQ(node.kernelLoadError(), KernelLoadError::functionNotFound);

    const auto src = makeBGRA(4, 4, std::vector<std::uint8_t>(64, 200));
    // The 7s tell an untouched destination apart from one that was cleared or filled with the
    // source's 200s.
    const auto dst = makeBGRA(4, 4, std::vector<std::uint8_t>(64, 7));
    auto config = makeConfig(4, 4);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        renderSingleInput(node, src, dst, config);
        renderZeroInput(node, dst, config);
        renderMultiInput(node, {src}, dst, config);
    }
    EXPECT_EQ(log.count(), 0u);
    run(config);
    EXPECT_EQ(bytesOf(dst), std::vector<std::uint8_t>(64, 7));
}

TEST(SharedRenders, BindByTheConvention)
{
    ThresholdNode threshold;  // argument buffer at 2
    AddRNode add;             // no argument buffer
    const auto a = makeBGRA(8, 8), b = makeBGRA(8, 8), dst = makeBGRA(8, 8);
    auto config = makeConfig(8, 8);
    auto mapper = UVMapper::make();
    ASSERT_TRUE(mapper.has_value());
    // A UV buffer in the config is bound at slot 1 by the renders below. The mode of this type is
    // 1, which is the integer read back from that slot.
    config.uvMapBuffer = (*mapper)->uvBuffers().at(UVMapType::CamVideoPortrait);

    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        renderSingleInput(threshold, a, dst, config);
        renderZeroInput(threshold, dst, config);
        renderTwoTextureZeroInput(threshold, dst, config);
        renderMultiInput(add, {a, b}, dst, config);
        // The blend needs exactly two sources, so this call and the next encode nothing. That is
        // why six calls leave four passes.
        renderMultiInput(add, {a}, dst, config);
        renderMultiInput(add, {a, b, a}, dst, config);
    }
    const auto passes = log.passes();
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0].textureIndices(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(passes[0].textures[1], dst);
    EXPECT_EQ(passes[0].bufferIndices(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(read<float>(passes[0].buffers[2]->bytes, 0), 0.5f);
    EXPECT_EQ(read<float>(passes[0].buffers[0]->bytes, 4), 1.0f);  // the intensity
    EXPECT_EQ(read<std::int64_t>(passes[0].buffers[1]->bytes, 0), 1);
    EXPECT_EQ(passes[1].textureIndices(), (std::vector<std::size_t>{0}));
    // This variant has no source either, yet it binds the output at 1 and leaves 0 empty, where
    // the plain zero-input render puts the output at 0.
    EXPECT_EQ(passes[2].textureIndices(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(passes[3].functionName, "addRKernel");
    EXPECT_EQ(passes[3].textureIndices(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(passes[3].textures[2], dst);
    EXPECT_EQ(passes[3].bufferIndices(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(passes[3].grid.width, 32u);  // one 32 × 32 group covers 8 × 8
    run(config);
}

TEST(ParameterBlocks, AQueuedPassKeepsTheValuesItWasEncodedWith)
{
    // Two frames encoded before either runs: the second changes the level between
    // them. The first must still run with the first values.
    LevelNode level(1.0f, 1.0f, 1.0f);
    const auto src = makeBGRA(4, 1, {10, 20, 200, 255, 10, 20, 200, 255, 10, 20, 200, 255, 10, 20, 200, 255});
    const auto first = makeBGRA(4, 1), second = makeBGRA(4, 1);
    auto &queue = *MetalCore::shared().preprocessQueue();
    // The gate is committed ahead of both frames, and its scheduled handler blocks until the
    // promise is fulfilled. Frames queued behind it can be encoded and committed but cannot start.
    auto gate = queue.makeCommandBuffer();
    std::promise<void> open;
    // A std::future cannot be copied into the lambda's capture; a shared_future can.
    auto opened = open.get_future().share();
    ASSERT_TRUE(gate->addScheduledHandler([opened](gpu::CommandBuffer &) { opened.wait(); }).has_value());
    ASSERT_TRUE(gate->commit().has_value());

    auto c1 = makeConfig(4, 1);
    level.render(src, first, c1);
    ASSERT_TRUE(c1.commandBuffer->commit().has_value());
    level.updateAttribute(LevelNode::brightnessKey, AttributeValue::makeFloat(0.0f, 0, 1));
    auto c2 = makeConfig(4, 1);
    level.render(src, second, c2);
    ASSERT_TRUE(c2.commandBuffer->commit().has_value());
    // This must follow the second commit. Opened sooner, the gate could let the first frame finish
    // before the level changes, and the test would show nothing. Waiting for the second frame
    // alone relies on the queue finishing its buffers in commit order.
    open.set_value();
    c2.commandBuffer->waitUntilCompleted();

    // A level of (1, 1, 1) leaves the picture as it is, while brightness 0 turns the colour black
    // and keeps alpha at 255.
    EXPECT_EQ(bytesOf(first), bytesOf(src));
    EXPECT_EQ(bytesOf(second), (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(UVMapperBuffers, HoldTheParametersOfEachType)
{
    auto mapper = UVMapper::make();
    ASSERT_TRUE(mapper.has_value());
    const auto &buffers = (*mapper)->uvBuffers();
    // The exact count means that a new type also needs its own line in the checks below.
    ASSERT_EQ(buffers.size(), 5u);
    const auto check = [&](UVMapType t, std::int64_t mode, std::uint8_t flag) {
        // A block starts with a 64-bit mode and has a one-byte flag at offset 8. The mode is
        // copied out with memcpy, which needs no alignment or matching pointer type.
        const auto *p = static_cast<const std::byte *>(buffers.at(t)->contents());
        std::int64_t m;
        std::memcpy(&m, p, 8);
        EXPECT_EQ(m, mode);
        EXPECT_EQ(std::to_integer<std::uint8_t>(p[8]), flag);
    };
    // The flag is 1 for the two portrait types and 0 for the others. The mode does not follow
    // orientation, so it is spelled out for each type.
    check(UVMapType::CamVideoPortrait, 1, 1);
    check(UVMapType::CamVideoLandscape, 0, 0);
    check(UVMapType::CamPhotoPortrait, 0, 1);
    check(UVMapType::CamPhotoLandscape, 2, 0);
    check(UVMapType::ImportVideo, 2, 0);
}

}  // namespace
}  // namespace patinor
