#include <Platform/GPU/Parallel.h>

#include "Internal.h"

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <exception>
#include <limits>
#include <new>
#include <thread>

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

std::mutex gControlMutex;
std::unique_ptr<tbb::global_control> gControl;
std::atomic<std::size_t> gMaxThreads{0};

}  // namespace

void setMaxThreads(std::size_t threads)
{
    std::lock_guard lock(gControlMutex);
    gMaxThreads = threads;
    gControl.reset();
    if (threads > 0)
        gControl = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
}

namespace detail {

namespace {

constexpr int kRenderNice = 10;

void lowerThisThread() { (void)::setpriority(PRIO_PROCESS, ::gettid(), kRenderNice); }

// A oneTBB worker lowers itself the first time it runs a share of this layer's work.
// Not an arena observer: a queue's thread can still run as the program exits (past
// the exit's bounded wait for the queues), and one that registers or drops an
// observer then meets the scheduler half torn down.
// A share the caller runs itself leaves the caller as it is (a program thread may
// call parallelFor directly).
void lowerIfWorker(std::thread::id caller)
{
    thread_local bool lowered = false;
    if (!lowered && std::this_thread::get_id() != caller) {
        lowerThisThread();
        lowered = true;
    }
}

}  // namespace

void yieldToProgramThreads() { lowerThisThread(); }

std::size_t poolThreads()
{
#if defined(__SANITIZE_THREAD__)
    return gMaxThreads.load() ? gMaxThreads.load() : std::max(1u, std::thread::hardware_concurrency());
#else
    return std::max<std::size_t>(1, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
#endif
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body)
{
    if (count == 1) {
        body(0);
        return;
    }
#if defined(__SANITIZE_THREAD__)
    // oneTBB's own synchronisation is invisible to the thread sanitizer, which would
    // report it as races; plain threads keep the sanitizer's reports about our code.
    const std::size_t limit = gMaxThreads.load() ? gMaxThreads.load() : std::thread::hardware_concurrency();
    const std::size_t workers = std::max<std::size_t>(1, std::min(count, limit));
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i = next++; i < count; i = next++)
                body(i);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < workers; ++t)
        threads.emplace_back([&] {
            lowerThisThread();  // a worker, as oneTBB's below
            work();
        });
    work();
    for (auto &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return;
#endif
    const auto caller = std::this_thread::get_id();
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t> &range) {
            lowerIfWorker(caller);
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                body(i);
        },
        tbb::simple_partitioner());
}

}  // namespace detail

void parallelFor(std::size_t count, const std::function<void(std::size_t)> &body)
{
    detail::parallelFor(count, body);
}

}  // namespace platform::gpu
