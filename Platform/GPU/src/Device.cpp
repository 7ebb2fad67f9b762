#include <Platform/GPU/Parallel.h>

#include "Internal.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::gpu {

namespace {

std::expected<void, GPUError> checkDescriptor(const TextureDescriptor &d)
{
    if (!isValid(d.pixelFormat))
        return std::unexpected(GPUError::unsupportedPixelFormat);
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.mipmapLevelCount != 1 || d.sampleCount != 1 ||
        d.arrayLength != 1)
        return std::unexpected(GPUError::invalidDescriptor);
    if (d.textureType == TextureType::type2D) {
        if (d.depth != 1)
            return std::unexpected(GPUError::invalidDescriptor);
        if (d.width > kMaxTextureSize2D || d.height > kMaxTextureSize2D)
            return std::unexpected(GPUError::sizeOutOfRange);
    } else if (d.textureType == TextureType::type3D) {
        if (d.width > kMaxTextureSize3D || d.height > kMaxTextureSize3D || d.depth > kMaxTextureSize3D)
            return std::unexpected(GPUError::sizeOutOfRange);
    } else {
        return std::unexpected(GPUError::invalidDescriptor);
    }
    if (d.storageMode != StorageMode::shared && d.storageMode != StorageMode::privateStorage)
        return std::unexpected(GPUError::invalidDescriptor);
    return {};
}

std::unique_ptr<std::byte[]> allocate(std::size_t bytes)
{
    return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[bytes == 0 ? 1 : bytes]());
}

}  // namespace

Device::Device() : name_("Vantor Software GPU") {}

std::shared_ptr<Device> Device::systemDefault()
{
    static const std::shared_ptr<Device> device(new Device());
    return device;
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue()
{
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

std::expected<std::shared_ptr<Buffer>, GPUError> Device::makeBuffer(std::size_t length, StorageMode mode)
{
    if (length == 0 || (mode != StorageMode::shared && mode != StorageMode::privateStorage))
        return std::unexpected(GPUError::invalidDescriptor);
    if (length > kMaxBufferLength)
        return std::unexpected(GPUError::sizeOutOfRange);
    auto memory = allocate(length);
    if (!memory)
        return std::unexpected(GPUError::outOfMemory);
    return std::shared_ptr<Buffer>(new Buffer(length, mode, std::move(memory)));
}

std::expected<std::shared_ptr<Buffer>, GPUError> Device::makeBuffer(const void *bytes, std::size_t length,
                                                                    StorageMode mode)
{
    if (bytes == nullptr)
        return std::unexpected(GPUError::invalidDescriptor);
    auto buffer = makeBuffer(length, mode);
    if (buffer)
        std::memcpy(detail::ResourceAccess::bytes(**buffer).data(), bytes, length);
    return buffer;
}

std::expected<std::shared_ptr<Texture>, GPUError> Device::makeTexture(const TextureDescriptor &d)
{
    if (auto ok = checkDescriptor(d); !ok)
        return std::unexpected(ok.error());
    const std::size_t bpp = pixelFormatInfo(d.pixelFormat).bytesPerPixel;
    // Rows start on 16-byte boundaries.
    const std::size_t bytesPerRow = (d.width * bpp + 15) / 16 * 16;
    const std::size_t bytesPerImage = bytesPerRow * d.height;
    if (d.depth > std::numeric_limits<std::size_t>::max() / bytesPerImage)
        return std::unexpected(GPUError::sizeOutOfRange);
    auto memory = allocate(bytesPerImage * d.depth);
    if (!memory)
        return std::unexpected(GPUError::outOfMemory);
    std::byte *base = memory.get();
    return std::shared_ptr<Texture>(new Texture(d, base, bytesPerRow, bytesPerImage, std::move(memory), nullptr));
}

std::expected<std::shared_ptr<Texture>, GPUError> Device::makeTexture(const TextureDescriptor &d,
                                                                      const ExternalMemory &memory)
{
    if (auto ok = checkDescriptor(d); !ok)
        return std::unexpected(ok.error());
    const auto &info = pixelFormatInfo(d.pixelFormat);
    const std::size_t channelBytes = info.bytesPerPixel / info.channels;
    if (memory.base == nullptr || memory.bytesPerRow < d.width * info.bytesPerPixel ||
        reinterpret_cast<std::uintptr_t>(memory.base) % channelBytes != 0 || memory.bytesPerRow % channelBytes != 0)
        return std::unexpected(GPUError::invalidExternalMemory);
    std::size_t bytesPerImage = memory.bytesPerImage == 0 ? memory.bytesPerRow * d.height : memory.bytesPerImage;
    if (bytesPerImage < memory.bytesPerRow * d.height || bytesPerImage % channelBytes != 0)
        return std::unexpected(GPUError::invalidExternalMemory);
    return std::shared_ptr<Texture>(new Texture(d, static_cast<std::byte *>(memory.base), memory.bytesPerRow,
                                                bytesPerImage, nullptr, memory.owner));
}

std::shared_ptr<SamplerState> Device::makeSamplerState(const SamplerDescriptor &descriptor)
{
    return std::shared_ptr<SamplerState>(new SamplerState(descriptor));
}

std::expected<std::shared_ptr<Library>, GPUError> Device::makeDefaultLibrary()
{
    return findLibrary(kMainLibraryName);
}

std::expected<std::shared_ptr<Library>, GPUError> Device::makeDefaultLibrary(std::string_view bundleName)
{
    return findLibrary(bundleName);
}

std::expected<std::shared_ptr<ComputePipelineState>, GPUError> Device::makeComputePipelineState(
    const std::shared_ptr<Function> &function)
{
    if (!function)
        return std::unexpected(GPUError::functionNotFound);
    const auto &d = function->descriptor();
    if (d.kind != FunctionKind::kernel || d.kernel == nullptr || d.threadExecutionWidth == 0 ||
        d.maxTotalThreadsPerThreadgroup < d.threadExecutionWidth)
        return std::unexpected(GPUError::wrongFunctionKind);
    return std::make_shared<ComputePipelineState>(function);
}

RenderPipelineState::RenderPipelineState(const RenderPipelineDescriptor &descriptor)
    : vertex_(descriptor.vertexFunction),
      fragment_(descriptor.fragmentFunction),
      formats_(descriptor.colorAttachmentPixelFormats)
{
    setLabel(descriptor.label);
}

std::expected<std::shared_ptr<RenderPipelineState>, GPUError> Device::makeRenderPipelineState(
    const RenderPipelineDescriptor &descriptor)
{
    const auto &v = descriptor.vertexFunction;
    const auto &f = descriptor.fragmentFunction;
    if (!v || !f)
        return std::unexpected(GPUError::functionNotFound);
    if (v->kind() != FunctionKind::vertex || v->descriptor().vertex == nullptr || f->kind() != FunctionKind::fragment ||
        f->descriptor().fragment == nullptr)
        return std::unexpected(GPUError::wrongFunctionKind);
    if (descriptor.depthAttachmentPixelFormat != PixelFormat::invalid || descriptor.rasterSampleCount != 1)
        return std::unexpected(GPUError::invalidDescriptor);
    for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
        const PixelFormat format = descriptor.colorAttachmentPixelFormats[i];
        if (format != PixelFormat::invalid && !isValid(format))
            return std::unexpected(GPUError::unsupportedPixelFormat);
        if ((f->descriptor().colorOutputMask >> i & 1u) && format == PixelFormat::invalid)
            return std::unexpected(GPUError::missingAttachmentFormat);
    }
    if (f->descriptor().colorOutputMask >> kMaxColorAttachments)
        return std::unexpected(GPUError::tooManyAttachments);
    return std::make_shared<RenderPipelineState>(descriptor);
}

namespace {

std::atomic<std::size_t> gMaxThreads{0};

}  // namespace

void setMaxThreads(std::size_t threads) { gMaxThreads = threads; }

namespace detail {

namespace {

constexpr int kRenderNice = 10;

void lowerThisThread() { (void)::setpriority(PRIO_PROCESS, ::gettid(), kRenderNice); }

// The CPUs the process may run on (its affinity mask).
std::size_t processCpus()
{
    static const std::size_t cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return std::size_t(CPU_COUNT(&set));
        return std::size_t(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return cpus;
}

// How long a thread with nothing to do watches for work before it sleeps. A call that
// follows the last within this finds its workers awake, without a sleep and a wake
// (the viewfinder's passes follow one another closely: on two CPUs its path cost 13-20 %
// more processor when the threads slept at once or after 20 µs, up to 19 % more after
// 50 µs, as much as on oneTBB after 100 or 150 µs), and an idle pool costs at most this
// much a worker after each call. oneTBB's threads spin and yield for longer (its caller
// waiting for a 2 ms share used 1.1 ms of processor).
constexpr auto kWatch = std::chrono::microseconds(100);
// How many workers watch at once; the others sleep as soon as they find nothing to do
// and a call wakes them. Every worker watching after every call cost the app in photo
// mode with its aids on 1.56 cores on 15 CPUs against 0.88 on two; with two watchers
// (and oneTBB running a buffer's commands side by side on three threads, as it then
// did) 0.91-1.01, on 8 CPUs 0.90-0.92 against 0.94-1.02. One to
// four watchers measured alike.
constexpr std::size_t kMaxWatchers = 2;

// The least share of a call worth a thread of its own: the caller runs the call's first
// index alone and timed, and the rest goes to as many threads as each gets this much of
// it at that pace. A worker's wake and the hand-over of the frame's lines between
// caches cost some tens of µs, a few percent of this; the viewfinder's passes are many
// and short (0.3-2 ms of one thread each at 1080p), and split over every thread they
// cost 1.6x the processor of one on 8 CPUs (the app's viewfinder 1.1 cores on 11): a
// share of 1 ms brought them to 1.2x and the app to 0.96-0.98 of a core; 250 and 500
// µs saved about half of that, 2 ms no more than 1 ms at a longer wall time.
constexpr auto kMinShare = std::chrono::milliseconds(1);

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches `changed()` for up to kWatch; whether it answered true.
template<typename Changed>
bool watch(Changed changed)
{
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (changed())
                return true;
            pause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return changed();
    }
}

// parallelFor's threads. The caller runs the first index alone, then a share of the
// rest; workers (as many as the rest is worth, kMinShare, within the thread limit less
// one) join it while indices are left, each taking the next run of them (runShare). A
// worker that finds nothing to take watches for a new call for a moment (kWatch), then
// sleeps on its own condition variable until a caller wakes it; a caller whose indices
// have all been taken watches as long for the workers in its call to leave it, then
// sleeps until they have. Nobody yields or spins longer. A call made from a body is a
// call of its own: its caller runs it and only idle workers join, so it never waits
// for an index nobody runs. Workers run at nice 10 (yieldToProgramThreads); the caller
// keeps its own priority.
class Pool {
public:
    static Pool &shared()
    {
        // Never destroyed: workers sleep in it as the program exits.
        static Pool *const pool = new Pool();
        return *pool;
    }

    void run(std::size_t count, const std::function<void(std::size_t)> &body, std::size_t limit)
    {
        // The first index on the caller alone, timed: the rest goes to as many threads as
        // each gets kMinShare of it at that pace, within the limit.
        const auto from = std::chrono::steady_clock::now();
        body(0);
        const auto first = std::chrono::steady_clock::now() - from;
        const std::size_t rest = count - 1;
        const std::size_t worth = std::size_t(first * rest / kMinShare);
        const std::size_t threads = std::min({limit, rest, worth});
        if (threads <= 1) {
            for (std::size_t i = 1; i < count; ++i)
                body(i);
            return;
        }
        Job job(body, count, threads);
        job.next.store(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            setWorkers(limit - 1);
            job.room = job.threads - 1;
            jobs_.push_back(&job);
            posted_.fetch_add(1, std::memory_order_release);
            // Workers that watch take the call without a wake: those within the limit. (One
            // that began to watch under a larger limit takes nothing from this call; counted,
            // it left the call without the worker it needed.)
            std::size_t watching = 0;
            for (const auto &w : workers_)
                watching += w->watching && w->index < limit_;
            for (std::size_t woken = watching; woken < job.room && !idle_.empty(); ++woken) {
                Worker *w = idle_.back();
                idle_.pop_back();
                w->signalled = true;
                w->wake.notify_one();
            }
        }
        runShare(job);
        {
            std::lock_guard lock(mutex_);
            std::erase(jobs_, &job);
        }
        watch([&] { return job.joined.load(std::memory_order_acquire) == 0; });
        // Through mutex_ even when the watch saw them leave: the last holds it until it
        // has notified `left`, which goes with this frame.
        std::unique_lock lock(mutex_);
        job.left.wait(lock, [&] { return job.joined.load(std::memory_order_relaxed) == 0; });
        if (job.failure)
            std::rethrow_exception(job.failure);
    }

private:
    struct Job {
        Job(const std::function<void(std::size_t)> &b, std::size_t n, std::size_t t) : body(b), count(n), threads(t) {}
        const std::function<void(std::size_t)> &body;
        const std::size_t count;
        const std::size_t threads;  // that may run it at once
        std::atomic<std::size_t> next{0};
        std::size_t room = 0;                 // workers it may still take (mutex_)
        std::atomic<std::size_t> joined{0};   // workers in it (changed under mutex_)
        std::condition_variable left;
        std::exception_ptr failure;  // the first body's exception (mutex_)
    };
    struct Worker {
        std::size_t index = 0;
        bool signalled = false;  // mutex_
        bool watching = false;   // watching for a call (mutex_)
        std::condition_variable wake;
    };

    // Runs runs of indices until none is left; a body's exception stops the others'
    // taking more. A run is a share of what is left (half of it divided among the
    // threads, at least one index): the threads start far apart and each goes through
    // neighbouring tiles, whose rows follow one another in memory, while the runs
    // shrink towards the end so that all finish at about the same time. (One index at
    // a time, the threads' tiles interleave: a two-thread zebra pass took half as long
    // again, its rows fetched across both CPUs' caches.)
    void runShare(Job &job)
    {
        try {
            std::size_t begin = job.next.load(std::memory_order_relaxed);
            while (begin < job.count) {
                const std::size_t end = begin + std::max<std::size_t>(1, (job.count - begin) / (2 * job.threads));
                if (!job.next.compare_exchange_weak(begin, end, std::memory_order_relaxed))
                    continue;
                for (std::size_t i = begin; i < end; ++i)
                    job.body(i);
                begin = job.next.load(std::memory_order_relaxed);
            }
        } catch (...) {
            job.next.store(job.count, std::memory_order_relaxed);
            std::lock_guard lock(mutex_);
            if (!job.failure)
                job.failure = std::current_exception();
        }
    }

    // A listed call with indices left and room for a worker (mutex_ held).
    Job *take()
    {
        for (Job *job : jobs_)
            if (job->room > 0 && job->next.load(std::memory_order_relaxed) < job->count) {
                --job->room;
                job->joined.fetch_add(1, std::memory_order_relaxed);
                return job;
            }
        return nullptr;
    }

    void work(Worker &w)
    {
        lowerThisThread();
        std::unique_lock lock(mutex_);
        bool watched = false;  // since it last ran a share
        for (;;) {
            Job *job = w.index < limit_ ? take() : nullptr;
            if (!job && !watched && w.index < limit_ && watchers_ < kMaxWatchers) {
                watched = true;
                const auto seen = posted_.load(std::memory_order_acquire);
                w.watching = true;
                ++watchers_;
                lock.unlock();
                watch([&] { return posted_.load(std::memory_order_acquire) != seen; });
                lock.lock();
                w.watching = false;
                --watchers_;
                continue;
            }
            if (!job) {
                w.signalled = false;
                if (w.index < limit_)
                    idle_.push_back(&w);
                w.wake.wait(lock, [&] { return w.signalled; });
                watched = false;
                continue;
            }
            lock.unlock();
            runShare(*job);
            lock.lock();
            watched = false;
            if (job->joined.fetch_sub(1, std::memory_order_release) == 1)
                job->left.notify_one();  // the caller cannot return before we let go of mutex_
        }
    }

    // The workers calls may take from now on (mutex_ held): started as the limit first
    // asks for them; when it changes, every sleeping worker looks again whether it is
    // within it.
    void setWorkers(std::size_t limit)
    {
        if (limit == limit_)
            return;
        limit_ = limit;
        try {
            while (workers_.size() < limit_) {
                auto w = std::make_unique<Worker>();
                w->index = workers_.size();
                w->signalled = true;  // looks for work before it first sleeps
                Worker &ref = *w;
                workers_.push_back(std::move(w));
                std::thread([this, &ref] { work(ref); }).detach();
            }
        } catch (const std::system_error &) {
            workers_.pop_back();  // no thread for it: the calls run on fewer
        }
        idle_.clear();
        for (auto &w : workers_)
            if (!w->signalled) {
                w->signalled = true;
                w->wake.notify_one();
            }
    }

    std::mutex mutex_;
    std::vector<Job *> jobs_;                       // calls that may still take workers
    std::atomic<std::uint64_t> posted_{0};          // calls listed so far
    std::vector<Worker *> idle_;                    // sleeping workers within the limit, the last to sleep last
    std::vector<std::unique_ptr<Worker>> workers_;  // never destroyed, as the pool
    std::size_t limit_ = 0;
    std::size_t watchers_ = 0;  // workers watching for a call
};

}  // namespace

void yieldToProgramThreads() { lowerThisThread(); }

std::size_t poolThreads()
{
    const std::size_t limit = gMaxThreads.load();
    return limit ? limit : processCpus();
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body)
{
    const std::size_t threads = std::min(count, poolThreads());
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    Pool::shared().run(count, body, poolThreads());
}

}  // namespace detail

void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body)
{
    detail::parallelFor(count, body);
}

}  // namespace platform::gpu
