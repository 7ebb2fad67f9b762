#include <Platform/GPU/GaussianBlur.h>

#include <Platform/GPU/Library.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::gpu {

namespace {

std::size_t radiusFor(double sigma)
{
    return sigma > 0 ? static_cast<std::size_t>(std::ceil(3.0 * sigma)) : 0;
}

std::vector<double> kernelFor(double sigma)
{
    const std::size_t r = radiusFor(sigma);
    std::vector<double> w(r + 1, 1.0);
    if (r == 0)
        return w;
    double sum = 0;
    for (std::size_t k = 0; k <= r; ++k) {
        w[k] = std::exp(-0.5 * static_cast<double>(k * k) / (sigma * sigma));
        sum += k == 0 ? w[k] : 2 * w[k];
    }
    for (auto &v : w)
        v /= sum;
    return w;
}

std::span<const float> weightsOf(const BoundArguments &args)
{
    const auto bytes = args.buffer(0);
    return {reinterpret_cast<const float *>(bytes.data()), bytes.size() / sizeof(float)};
}

// What both passes read first: the two textures, the weights and the columns of
// this region that lie inside both textures; nothing when there is nothing to do.
struct BlurPass {
    decltype(std::declval<const BoundArguments &>().texture(0)) src, dst;
    std::span<const float> w;
    std::size_t width, height, x0, x1;

    static std::optional<BlurPass> of(const KernelContext &c, const GridRegion &region)
    {
        auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
        const auto w = weightsOf(c.arguments);
        if (!src.valid() || !dst.valid() || w.empty())
            return std::nullopt;
        const std::size_t width = std::min(src.width(), dst.width()), height = std::min(src.height(), dst.height());
        const std::size_t x0 = region.x0, x1 = std::min(region.x1, width);
        if (x0 >= x1)
            return std::nullopt;
        return BlurPass{src, dst, w, width, height, x0, x1};
    }
};

// Rows: texture 0 (any format) → texture 1 (rgba32Float), weights at buffer 0.
void blurRows(const KernelContext &c, const GridRegion &region)
{
    const auto pass = BlurPass::of(c, region);
    if (!pass)
        return;
    const auto &[src, dst, w, width, height, x0, x1] = *pass;
    const long r = static_cast<long>(w.size()) - 1;
    const long lo = static_cast<long>(x0) - r, hi = static_cast<long>(x1) + r;  // [lo, hi)
    std::vector<Float4> padded(static_cast<std::size_t>(hi - lo));
    std::vector<Float4> row(width);
    for (std::size_t y = region.y0; y < std::min(region.y1, height); ++y) {
        src.readRow(0, y, 0, width, row.data());
        for (long i = lo; i < hi; ++i)
            padded[static_cast<std::size_t>(i - lo)] = row[static_cast<std::size_t>(std::clamp(i, 0L, static_cast<long>(width) - 1))];
        auto *out = reinterpret_cast<float *>(dst.texelAddress(x0, y));
        for (std::size_t x = x0; x < x1; ++x) {
            const Float4 *centre = padded.data() + (static_cast<long>(x) - lo);
            float s0 = w[0] * centre->x, s1 = w[0] * centre->y, s2 = w[0] * centre->z, s3 = w[0] * centre->w;
            for (long k = 1; k <= r; ++k) {
                const Float4 a = centre[k], b = centre[-k];
                const float wk = w[static_cast<std::size_t>(k)];
                s0 += wk * (a.x + b.x);
                s1 += wk * (a.y + b.y);
                s2 += wk * (a.z + b.z);
                s3 += wk * (a.w + b.w);
            }
            float *o = out + 4 * (x - x0);
            o[0] = s0, o[1] = s1, o[2] = s2, o[3] = s3;
        }
    }
}

// Columns: texture 0 (rgba32Float) → texture 1 (the destination format).
void blurColumns(const KernelContext &c, const GridRegion &region)
{
    const auto pass = BlurPass::of(c, region);
    if (!pass)
        return;
    const auto &[src, dst, w, width, height, x0, x1] = *pass;
    const std::size_t n = (x1 - x0) * 4;
    const long r = static_cast<long>(w.size()) - 1, h = static_cast<long>(height);
    std::vector<float> sum(n);
    std::vector<Float4> out(x1 - x0);
    const auto rowAt = [&](long y) {
        return reinterpret_cast<const float *>(src.texelAddress(x0, static_cast<std::size_t>(std::clamp(y, 0L, h - 1))));
    };
    for (std::size_t y = region.y0; y < std::min(region.y1, height); ++y) {
        const long yy = static_cast<long>(y);
        const float *centre = rowAt(yy);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = w[0] * centre[i];
        for (long k = 1; k <= r; ++k) {
            const float *a = rowAt(yy + k), *b = rowAt(yy - k);
            const float wk = w[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += wk * (a[i] + b[i]);
        }
        for (std::size_t i = 0; i < x1 - x0; ++i)
            out[i] = Float4{sum[4 * i], sum[4 * i + 1], sum[4 * i + 2], sum[4 * i + 3]};
        dst.writeRow(x0, y, 0, x1 - x0, out.data());
    }
}

std::shared_ptr<ComputePipelineState> pipelineOf(const char *name, KernelFunction f)
{
    auto d = FunctionDescriptor::makeKernel(name, f);
    return std::make_shared<ComputePipelineState>(std::make_shared<const Function>(std::move(d)));
}

}  // namespace

GaussianBlur::GaussianBlur(std::shared_ptr<Device> device, float sigma) : device_(std::move(device)), sigma_(sigma)
{
    for (const double v : kernelFor(sigma))
        weights_.push_back(static_cast<float>(v));
    if (auto b = device_->makeBuffer(weights_.data(), weights_.size() * sizeof(float)))
        weightBuffer_ = *b;
    rows_ = pipelineOf("gaussianBlurRows", blurRows);
    columns_ = pipelineOf("gaussianBlurColumns", blurColumns);
}

bool GaussianBlur::encode(CommandBuffer &commandBuffer, const std::shared_ptr<Texture> &source,
                          const std::shared_ptr<Texture> &destination) const
{
    if (!source || !destination || !weightBuffer_ || source->width() != destination->width() ||
        source->height() != destination->height() || source->textureType() != TextureType::type2D ||
        destination->textureType() != TextureType::type2D)
        return false;
    auto temp = device_->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba32Float, source->width(),
                                                                  source->height(),
                                                                  TextureUsage::shaderRead | TextureUsage::shaderWrite,
                                                                  StorageMode::privateStorage));
    if (!temp)
        return false;
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder)
        return false;
    auto &e = **encoder;
    const Size grid{source->width(), source->height(), 1};
    e.setComputePipelineState(rows_);
    e.setTexture(source, 0);
    e.setTexture(*temp, 1);
    e.setBuffer(weightBuffer_, 0, 0);
    e.dispatchThreads(grid, Size{32, 8, 1});
    e.setComputePipelineState(columns_);
    e.setTexture(*temp, 0);
    e.setTexture(destination, 1);
    e.dispatchThreads(grid, Size{32, 8, 1});
    e.endEncoding();
    return true;
}

std::vector<std::uint8_t> referenceGaussianBlurBGRA8(const std::vector<std::uint8_t> &bgra, std::size_t width,
                                                     std::size_t height, double sigma)
{
    const auto w = kernelFor(sigma);
    const long r = static_cast<long>(w.size()) - 1;
    const auto cl = [](long v, std::size_t n) { return static_cast<std::size_t>(std::clamp(v, 0L, static_cast<long>(n) - 1)); };
    std::vector<double> rows(width * height * 4);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                double s = 0;
                for (long k = -r; k <= r; ++k)
                    s += w[static_cast<std::size_t>(std::labs(k))] *
                         bgra[(y * width + cl(static_cast<long>(x) + k, width)) * 4 + ch] / 255.0;
                rows[(y * width + x) * 4 + ch] = s;
            }
    std::vector<std::uint8_t> out(bgra.size());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                double s = 0;
                for (long k = -r; k <= r; ++k)
                    s += w[static_cast<std::size_t>(std::labs(k))] *
                         rows[(cl(static_cast<long>(y) + k, height) * width + x) * 4 + ch];
                out[(y * width + x) * 4 + ch] = static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
            }
    return out;
}

}  // namespace platform::gpu
