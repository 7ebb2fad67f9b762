#include "Support.h"

#include <Platform/Dispatch/Idle.h>
#include <Platform/GPU/Parallel.h>
#include <Platform/GPU/Shader.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace gputest;

namespace {

constexpr std::string_view kQueueLibrary = "tests.queue";

std::atomic<bool> gReleased{false};

// Holds its command buffer until gReleased is set.
void blockKernel(const KernelContext &, const GridRegion &)
{
    gReleased.wait(false);
}

// A non-linear picture over the whole output (texture 0).
void patternKernel(const KernelContext &c, const GridRegion &r)
{
    const TextureAccess out = c.arguments.texture(0);
    for (std::size_t y = r.y0; y < std::min(r.y1, out.height()); ++y)
        for (std::size_t x = r.x0; x < std::min(r.x1, out.width()); ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            out.write({std::sin(fx * 0.1f) * std::cos(fy * 0.07f), fx / (fy + 1.0f), std::sqrt(fx * fy), 1.0f}, x, y);
        }
}

void queueQuadVertex(const VertexContext &, std::uint32_t id, std::uint32_t, VertexOut &out)
{
    const float x = (id & 1) ? 1.0f : -1.0f, y = (id & 2) ? 1.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
    out.varyings[0] = {(x + 1.0f) * 0.5f, (1.0f - y) * 0.5f, 0.0f, 0.0f};
}

// Samples texture 0 bilinearly at a slightly rotated coordinate and blends with the
// attachment.
void blendFragment(const FragmentContext &c, const FragmentSpan &s)
{
    SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = SamplerFilter::linear;
    const TextureAccess source = c.arguments.texture(0);
    for (std::size_t i = 0; i < s.count; ++i) {
        const Float4 uv = s.varying(0, i);
        const Float4 sampled = source.sample(linear, Float2{uv.x * 0.9f + uv.y * 0.1f, uv.y * 0.95f});
        s.colors[0][i] = mix(s.colors[0][i], sampled, 0.7f);
    }
}

// Passes that meet only in what they read: each counts itself running for 20 ms; the
// most that ran at once.
std::atomic<int> gRunning{0};
std::atomic<int> gMostRunning{0};
void meetKernel(const KernelContext &, const GridRegion &)
{
    const int now = ++gRunning;
    int most = gMostRunning.load();
    while (now > most && !gMostRunning.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --gRunning;
}

// Texel (0, 0) of texture 1 = texel (0, 0) of texture 0 + 1/255 (red), after a pause
// in which a pass running alongside by mistake would read the old value.
void stepKernel(const KernelContext &c, const GridRegion &r)
{
    if (r.x0 != 0 || r.y0 != 0)
        return;
    const TextureAccess in = c.arguments.texture(0), out = c.arguments.texture(1);
    const Float4 v = in.read(0, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    out.write({v.x + 1.0f / 255.0f, 0, 0, 1}, 0, 0);
}

// Texel (0, 0) of texture 0 + 1/255 (red) in place, after the same pause.
void bumpKernel(const KernelContext &c, const GridRegion &r)
{
    if (r.x0 != 0 || r.y0 != 0)
        return;
    const TextureAccess t = c.arguments.texture(0);
    const Float4 v = t.read(0, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    t.write({v.x + 1.0f / 255.0f, 0, 0, 1}, 0, 0);
}

// What the exit test's passes write (a file the parent reads), and whether the slow
// one has started.
int gExitLog = -1;
std::atomic<bool> gSlowStarted{false};
void writeExitLog(std::string_view line) { (void)!::write(gExitLog, line.data(), line.size()); }

// Starts, waits half a second (the program's exit begins meanwhile), says it ended.
void slowKernel(const KernelContext &, const GridRegion &)
{
    gSlowStarted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    writeExitLog("slow pass ended\n");
}

void laterKernel(const KernelContext &, const GridRegion &) { writeExitLog("later pass ran\n"); }

class Queue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerLibrary(std::string(kQueueLibrary), {
                                                   FunctionDescriptor::makeKernel("block", blockKernel),
                                                   FunctionDescriptor::makeKernel("pattern", patternKernel),
                                                   FunctionDescriptor::makeVertex("quad", queueQuadVertex),
                                                   FunctionDescriptor::makeFragment("blend", blendFragment),
                                                   FunctionDescriptor::makeKernel("meet", meetKernel).writing({}),
                                                   FunctionDescriptor::makeKernel("step", stepKernel).writing({1}),
                                                   FunctionDescriptor::makeKernel("bump", bumpKernel),
                                                   FunctionDescriptor::makeKernel("slow", slowKernel),
                                                   FunctionDescriptor::makeKernel("later", laterKernel),
                                               });
    }
    std::shared_ptr<CommandQueue> queue = device()->makeCommandQueue();
};

}  // namespace

TEST_F(Queue, HandlersRunInCommitOrderOnTheQueueThread)
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::vector<std::shared_ptr<CommandBuffer>> buffers;
    for (int i = 0; i < 12; ++i) {
        auto buffer = queue->makeCommandBuffer();
        const auto note = [&, i](const char *what) {
            return [&, i, what](CommandBuffer &) {
                std::lock_guard lock(mutex);
                events.push_back(what + std::to_string(i));
                threads.push_back(std::this_thread::get_id());
            };
        };
        ASSERT_TRUE(buffer->addCompletedHandler(note("c")).has_value());
        ASSERT_TRUE(buffer->addScheduledHandler(note("s")).has_value());
        ASSERT_TRUE(buffer->addCompletedHandler(note("C")).has_value());
        ASSERT_TRUE(buffer->commit().has_value());
        buffers.push_back(buffer);
    }
    buffers.back()->waitUntilCompleted();
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
        for (const char *what : {"s", "c", "C"})
            expected.push_back(what + std::to_string(i));
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, expected);
    for (const auto &id : threads)
        EXPECT_NE(id, std::this_thread::get_id());
    for (const auto &b : buffers)
        EXPECT_EQ(b->status(), CommandBufferStatus::completed);
}

TEST_F(Queue, EnqueueReservesThePlace)
{
    std::mutex mutex;
    std::vector<char> order;
    auto a = queue->makeCommandBuffer();
    auto b = queue->makeCommandBuffer();
    for (auto [buffer, name] : {std::pair{a, 'a'}, std::pair{b, 'b'}})
        buffer->addCompletedHandler([&, name = name](CommandBuffer &) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
    a->enqueue();
    b->enqueue();
    EXPECT_EQ(a->status(), CommandBufferStatus::enqueued);
    b->commit();
    a->commit();
    b->waitUntilCompleted();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
}

TEST_F(Queue, EncodingNeverWaitsForRunningWork)
{
    gReleased = false;
    auto blocked = queue->makeCommandBuffer();
    auto encoder = *blocked->makeComputeCommandEncoder();
    encoder->setComputePipelineState(computeState(kQueueLibrary, "block"));
    encoder->dispatchThreads({1, 1, 1}, {1, 1, 1});
    encoder->endEncoding();
    blocked->commit();
    blocked->waitUntilScheduled();  // its kernel now holds the queue

    // Encoding and committing more work returns while the queue is held.
    auto next = queue->makeCommandBuffer();
    auto blit = *next->makeBlitCommandEncoder();
    auto buffer = *device()->makeBuffer(16);
    blit->fill(buffer, 0, 16, 7);
    blit->endEncoding();
    next->commit();
    EXPECT_EQ(blocked->status(), CommandBufferStatus::scheduled);
    EXPECT_EQ(next->status(), CommandBufferStatus::committed);

    gReleased = true;
    gReleased.notify_all();
    next->waitUntilCompleted();
    EXPECT_EQ(blocked->status(), CommandBufferStatus::completed);
    EXPECT_EQ(static_cast<const std::uint8_t *>(buffer->contents())[15], 7);
}

TEST_F(Queue, MisuseOfTheBufferItself)
{
    auto buffer = queue->makeCommandBuffer();
    ASSERT_TRUE(buffer->commit().has_value());
    EXPECT_EQ(buffer->commit().error(), GPUError::commandBufferCommitted);
    EXPECT_EQ(buffer->addCompletedHandler([](CommandBuffer &) {}).error(), GPUError::commandBufferCommitted);
    EXPECT_EQ(buffer->makeBlitCommandEncoder().error(), GPUError::commandBufferCommitted);
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);

    auto open = queue->makeCommandBuffer();
    auto encoder = *open->makeComputeCommandEncoder();
    EXPECT_EQ(run(open), CommandBufferStatus::error);
    EXPECT_EQ(open->error(), CommandBufferError::invalidUsage);

    auto never = queue->makeCommandBuffer();
    never->waitUntilCompleted();  // never committed: returns at once
    EXPECT_EQ(never->status(), CommandBufferStatus::notEnqueued);
}

TEST_F(Queue, WorkOutlivesTheQueueAndWaitingOnItsOwnThreadReturns)
{
    std::atomic<int> handled{0};
    auto buffer = queue->makeCommandBuffer();
    buffer->addCompletedHandler([&](CommandBuffer &self) {
        self.waitUntilCompleted();  // on the queue's own thread: must not wait for itself
        handled = 1;
    });
    buffer->commit();
    queue.reset();
    buffer->waitUntilCompleted();
    EXPECT_EQ(handled.load(), 1);
}

// A quitting app waits for the queues to run dry (waitUntilIdle): a committed buffer
// counts until its scheduled handlers, its commands and its completed handlers have
// run and what they captured is released, also once its queue is gone.
TEST_F(Queue, CommittedWorkHoldsTheDrainUntilItsHandlersEnd)
{
    enum class Stage { scheduledHandler, kernel, completedHandler };
    for (const Stage stage : {Stage::scheduledHandler, Stage::kernel, Stage::completedHandler}) {
        SCOPED_TRACE(static_cast<int>(stage));
        gReleased = false;
        std::atomic<bool> entered{false}, finished{false};
        const auto block = [&entered](CommandBuffer &) {
            entered = true;
            gReleased.wait(false);
        };
        auto captured = std::make_shared<int>(0);
        const std::weak_ptr<int> capture = captured;
        auto ownQueue = device()->makeCommandQueue();
        auto buffer = ownQueue->makeCommandBuffer();
        if (stage == Stage::scheduledHandler)
            buffer->addScheduledHandler(block);
        if (stage == Stage::kernel) {
            auto encoder = *buffer->makeComputeCommandEncoder();
            encoder->setComputePipelineState(computeState(kQueueLibrary, "block"));
            encoder->dispatchThreads({1, 1, 1}, {1, 1, 1});
            encoder->endEncoding();
        }
        if (stage == Stage::completedHandler)
            buffer->addCompletedHandler(block);
        buffer->addCompletedHandler([&finished, captured = std::move(captured)](CommandBuffer &) { finished = true; });
        EXPECT_TRUE(buffer->commit().has_value());
        ownQueue.reset();
        if (stage == Stage::kernel) {
            buffer->waitUntilScheduled();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!entered && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(entered.load());
        }
        buffer.reset();
        EXPECT_FALSE(platform::dispatch::waitUntilIdle(std::chrono::milliseconds(20)));

        gReleased = true;
        gReleased.notify_all();
        EXPECT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(10)));
        EXPECT_TRUE(finished.load());
        EXPECT_TRUE(capture.expired());
    }
}

TEST_F(Queue, ResultsDoNotDependOnTheThreadCount)
{
    const auto picture = [&] {
        const std::size_t w = 613, h = 331;
        auto source = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, w, h,
                                                               TextureUsage::shaderRead | TextureUsage::shaderWrite));
        auto target = makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, w, h,
                                                               TextureUsage::shaderRead | TextureUsage::renderTarget));
        auto buffer = queue->makeCommandBuffer();
        auto compute = *buffer->makeComputeCommandEncoder();
        compute->setComputePipelineState(computeState(kQueueLibrary, "pattern"));
        compute->setTexture(source, 0);
        compute->dispatchThreadgroups({(w + 31) / 32, (h + 31) / 32, 1}, {32, 32, 1});
        compute->endEncoding();
        RenderPassDescriptor pass;
        pass.colorAttachments[0] = {target, 0, LoadAction::clear, StoreAction::store, ClearColor{0.1, 0.2, 0.3, 1}};
        auto render = *buffer->makeRenderCommandEncoder(pass);
        RenderPipelineDescriptor d;
        d.vertexFunction = function(kQueueLibrary, "quad");
        d.fragmentFunction = function(kQueueLibrary, "blend");
        d.colorAttachmentPixelFormats[0] = PixelFormat::bgra8Unorm;
        render->setRenderPipelineState(*device()->makeRenderPipelineState(d));
        render->setFragmentTexture(source, 0);
        render->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        render->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        render->endEncoding();
        EXPECT_EQ(run(buffer), CommandBufferStatus::completed);
        auto bytes = contents(*target);
        auto more = contents(*source);
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    setMaxThreads(1);
    const auto single = picture();
    setMaxThreads(7);
    const auto seven = picture();
    setMaxThreads(0);
    const auto all = picture();
    EXPECT_TRUE(single == seven);
    EXPECT_TRUE(single == all);
}

// The passes of one command buffer run one after the other in the order they were
// encoded, also those that meet only in what they read (side by side they cost more
// processor than they save time); each later pass sees what the earlier ones wrote.
TEST_F(Queue, PassesOfABufferRunOneAfterTheOtherInTheirOrder)
{
    const auto texel = [] {
        auto t = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1,
                                                          TextureUsage::shaderRead | TextureUsage::shaderWrite));
        const std::uint8_t zero[4] = {0, 0, 0, 255};
        EXPECT_TRUE(t->replaceRegion(makeRegion(1, 1), 0, zero, 4).has_value());
        return t;
    };
    const auto pass = [&](CommandBuffer &cb, std::string_view kernel, std::vector<std::shared_ptr<Texture>> textures) {
        auto e = *cb.makeComputeCommandEncoder();
        e->setComputePipelineState(computeState(kQueueLibrary, kernel));
        for (std::size_t i = 0; i < textures.size(); ++i)
            e->setTexture(textures[i], i);
        e->dispatchThreads({1, 1, 1}, {1, 1, 1});
        e->endEncoding();
    };

    auto shared = texel();
    auto meeting = queue->makeCommandBuffer();
    for (int i = 0; i < 3; ++i)
        pass(*meeting, "meet", {shared});
    ASSERT_EQ(run(meeting), CommandBufferStatus::completed) << meeting->errorDetail();
    EXPECT_EQ(gMostRunning.load(), 1) << "passes that only read what they share ran at once";

    auto a = texel(), b = texel(), c = texel(), d = texel();
    auto chain = queue->makeCommandBuffer();
    pass(*chain, "bump", {a});     // a = 1
    pass(*chain, "step", {a, b});  // b = 2
    auto blit = *chain->makeBlitCommandEncoder();
    blit->copy(b, a);  // a = 2
    blit->endEncoding();
    pass(*chain, "step", {a, b});  // b = 3
    pass(*chain, "step", {c, d});  // d = 1
    ASSERT_EQ(run(chain), CommandBufferStatus::completed) << chain->errorDetail();
    const auto red = [](const Texture &t) { return int(contents(t)[0]); };
    EXPECT_EQ(red(*a), 2);
    EXPECT_EQ(red(*b), 3);
    EXPECT_EQ(red(*d), 1);
}

// The layer's threads give way to the program's: a queue's thread and every worker
// that takes a share of the layer's work run at nice 10 or lower, and a program thread
// that calls parallelFor itself is left at its own priority.
TEST_F(Queue, ItsThreadsAndTheWorkersYieldToTheCaller)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one CPU: no worker joins";
    const auto niceOf = [] {
        errno = 0;
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    };
    const int callerBefore = niceOf();
    std::mutex mutex;
    std::condition_variable joined;
    std::map<std::thread::id, int> seen;  // the lowest nice value each thread ran a share at
    parallelFor(64, [&](std::size_t i) {
        if (i == 0)  // the caller's alone: makes the rest worth every thread
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const int nice = niceOf();
        std::unique_lock lock(mutex);
        const auto [it, fresh] = seen.try_emplace(std::this_thread::get_id(), nice);
        it->second = std::min(it->second, nice);
        joined.notify_all();
        // The second index waits for a second thread (on a loaded machine a worker may
        // otherwise find nothing left to take).
        if (i == 1)
            joined.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() > 1; });
    });
    EXPECT_EQ(niceOf(), callerBefore);
    ASSERT_GT(seen.size(), 1u) << "no worker took a share";
    for (const auto &[thread, nice] : seen)
        EXPECT_EQ(nice, thread == std::this_thread::get_id() ? callerBefore : std::max(10, callerBefore));

    std::atomic<int> queueNice{-100};
    auto buffer = queue->makeCommandBuffer();
    buffer->addCompletedHandler([&](CommandBuffer &) { queueNice = niceOf(); });
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_EQ(queueNice.load(), std::max(10, callerBefore));
}

// A queue's owner can live as long as the process (the frame engine's queues are never
// released): a pass still running as the program exits ends before exit() destroys the
// globals it uses, and the exit waits for nothing else: not for a buffer committed
// behind it, nor for another queue's buffer enqueued and never committed. The test
// re-runs its own binary, which exits from the main thread while the pass runs.
TEST_F(Queue, APassRunningAsTheProgramExitsEndsFirstAndNothingAfterItStarts)
{
    constexpr const char *kChild = "VANTOR_QUEUE_EXIT_LOG";
    if (const char *path = std::getenv(kChild)) {
        gExitLog = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(gExitLog, 0);
        const auto pass = [&](std::string_view name) {
            auto buffer = queue->makeCommandBuffer();
            auto encoder = *buffer->makeComputeCommandEncoder();
            encoder->setComputePipelineState(computeState(kQueueLibrary, name));
            encoder->dispatchThreads({1, 1, 1}, {1, 1, 1});
            encoder->endEncoding();
            return buffer;
        };
        auto held = device()->makeCommandQueue()->makeCommandBuffer();
        held->enqueue();
        ASSERT_TRUE(pass("slow")->commit().has_value());
        ASSERT_TRUE(pass("later")->commit().has_value());
        while (!gSlowStarted)
            std::this_thread::yield();
        std::exit(0);
    }
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "queue-exit.log";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        std::ofstream(log, std::ios::trunc).close();
        // A child whose exit waited for ever is killed and fails.
        const auto [status, output] = runThisCaseInAChild(std::string(kChild) + "='" + log.string() + "'");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n" << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("GPU work was still running"), std::string::npos) << output;
        std::ifstream in(log);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, "slow pass ended\n");
    }
    std::filesystem::remove(log);
}
