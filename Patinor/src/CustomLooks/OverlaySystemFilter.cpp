/*
 * Draws overlay images and snap lines over an input picture. outputImage gives the overlay system
 * the picture's size and the time, takes its items and snap points, and turns the items into
 * placed images, blurred and framed where asked. If the drawing stays inside the picture, it is
 * handed to the picture as a stage that works on runs of pixels (spans). Otherwise the picture is
 * copied into a larger canvas and the drawing is done there at once. Placement counts y up from
 * the bottom while pixel rows are stored from the top, so the drawing code flips between the two.
 */
#include <Patinor/CustomLooks/OverlaySystemFilter.h>

#include <algorithm>
#include <cmath>

namespace patinor {

using platform::image::Image;

namespace overlay_drawing {
namespace {

// Source over, straight alpha: (c·a + d·b·(1 − a)) / (a + b·(1 − a)).
inline void blendOver(float *dst, const float *src, float coverage)
{
    // Coverage scales the source's alpha. An opaque source at coverage 0.5 over an opaque pixel
    // gives a = 0.5, b = 1, out = 1, the plain average of both colours. Over an empty pixel out is
    // 0.5 and the source colour stays undimmed, which is why the sum is divided by out.
    float a = src[3] * coverage;
    if (a <= 0)
        return;
    float b = dst[3], out = a + b * (1 - a);
    for (int k = 0; k < 3; ++k)
        dst[k] = out > 0 ? (src[k] * a + dst[k] * b * (1 - a)) / out : 0;
    dst[3] = out;
}

// Bilinear sample with texel centres at +0.5, transparent outside (premultiplied mix).
inline bool sample(const Image &image, double x, double y, float out[4])
{
    const auto &px = image.rgba();
    const int w = image.width(), h = image.height();
    // The half texel shift makes x = 0.5 fall exactly on texel 0. For x = 1.25, fx is 0.75, so
    // texel 0 weighs 0.25 and texel 1 weighs 0.75. floor, unlike a cast, also rounds negative
    // positions down.
    double fx = x - 0.5, fy = y - 0.5;
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    float tx = float(fx - x0), ty = float(fy - y0);
    float acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int xi = x0 + i, yi = y0 + j;
            if (xi < 0 || yi < 0 || xi >= w || yi >= h)
                continue;
            // Weights of neighbours outside the image are lost, not shared out among the others.
            // At x = 0 half of the weight falls outside, so the alpha is halved there and a moved
            // or turned image gets soft edges.
            float weight = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
            const float *p = px.data() + (std::size_t(yi) * std::size_t(w) + std::size_t(xi)) * 4;
            float a = p[3] * weight;
            acc[0] += p[0] * a;
            acc[1] += p[1] * a;
            acc[2] += p[2] * a;
            acc[3] += a;
        }
    // Nothing visible was reached. Leaving here also keeps the divisions below away from zero.
    if (acc[3] <= 0)
        return false;
    out[0] = acc[0] / acc[3];
    out[1] = acc[1] / acc[3];
    out[2] = acc[2] / acc[3];
    out[3] = acc[3];
    return true;
}

}  // namespace

// Gaussian blur done as two one-dimensional passes, which cost two kernel lengths per pixel
// instead of one length squared. The result is larger than the content by the kernel's reach on
// all four sides. A radius that is zero, negative or not finite returns the content unchanged.
Placed blurred(const Placed &content, float radius)
{
    if (!(radius > 0) || !std::isfinite(radius))
        return content;
    // The cap bounds the padding at 600 pixels a side, since the kernel is cut off at three sigma.
    // A radius of 2 gives pad 6 and a kernel of 13 weights.
    const double sigma = std::min<double>(radius, 200);
    const int pad = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * pad + 1));
    double sum = 0;
    for (int i = -pad; i <= pad; ++i)
        sum += kernel[std::size_t(i + pad)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // The cut-off samples do not add up to one by themselves. Without this division the blur would
    // change the overall opacity.
    for (auto &k : kernel)
        k = float(k / sum);
    const int w = content.image.width(), h = content.image.height(), W = w + 2 * pad, H = h + 2 * pad;
    // Premultiplied, padded.
    std::vector<float> a(std::size_t(W) * std::size_t(H) * 4, 0), b(a.size(), 0);
    const auto &src = content.image.rgba();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float *p = src.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            float *q = a.data() + (std::size_t(y + pad) * std::size_t(W) + std::size_t(x + pad)) * 4;
            // Colour is weighted by alpha before mixing, otherwise the colour stored in
            // transparent pixels would bleed into the visible edge.
            q[0] = p[0] * p[3];
            q[1] = p[1] * p[3];
            q[2] = p[2] * p[3];
            q[3] = p[3];
        }
    auto pass = [&](const std::vector<float> &in, std::vector<float> &out, bool across) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float acc[4] = {0, 0, 0, 0};
                for (int i = -pad; i <= pad; ++i) {
                    int sx = across ? x + i : x, sy = across ? y : y + i;
                    // Positions past the padded border count as transparent, so their weight is
                    // dropped.
                    if (sx < 0 || sy < 0 || sx >= W || sy >= H)
                        continue;
                    const float *p = in.data() + (std::size_t(sy) * std::size_t(W) + std::size_t(sx)) * 4;
                    float k = kernel[std::size_t(i + pad)];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += p[c] * k;
                }
                float *q = out.data() + (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4;
                std::copy(acc, acc + 4, q);
            }
    };
    // The first pass goes from a to b along the rows, the second back from b to a along the
    // columns, so the finished picture is in a.
    pass(a, b, true);
    pass(b, a, false);
    // Back to straight alpha, which Image and blendOver work with here. Pixels of zero alpha are
    // left alone, as there is nothing to divide by.
    for (std::size_t i = 0; i < a.size(); i += 4)
        if (a[i + 3] > 0)
            for (int c = 0; c < 3; ++c)
                a[i + std::size_t(c)] /= a[i + 3];
    // The origin moves out by the same pad that was added, so the content itself stays where it
    // was.
    return {Image(W, H, std::move(a), content.image.colorSpace()), content.originX - pad, content.originY - pad};
}

// Draws a border just inside the given frame and then the content on top. The frame is passed
// separately because a blurred content is larger than the frame it belongs to and starts at a
// negative origin.
Placed highlighted(const Placed &content, OverlaySize frame, OverlayColor color)
{
    // The frame's picture: the rectangle of the frame from the origin, whole pixels.
    const int fw = std::max(1, int(std::ceil(frame.width))), fh = std::max(1, int(std::ceil(frame.height)));
    // Both in one picture covering the content and the frame.
    double x0 = std::min(0.0, content.originX), y0 = std::min(0.0, content.originY);
    // Union of frame and content. A 100 wide content blurred with pad 6 starts at -6 and is 112
    // wide: x0 = -6, x1 = 106, W = 112.
    double x1 = std::max(double(fw), content.originX + content.image.width());
    double y1 = std::max(double(fh), content.originY + content.image.height());
    const int W = int(std::ceil(x1 - x0)), H = int(std::ceil(y1 - y0));
    Canvas canvas{W, H, std::vector<float>(std::size_t(W) * std::size_t(H) * 4, 0)};
    const float stroke[4] = {color.red, color.green, color.blue, color.alpha};
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            // Distance of the pixel's centre from the nearest edge: the inner half of a
            // 5-wide stroke covers 2.5 pixels.
            double d = std::min({x + 0.5, fw - x - 0.5, y + 0.5, fh - y - 0.5});
            // Pixel centres lie at d = 0.5, 1.5, 2.5 and so on from the edge. These give 1, 1 and
            // 0.5, then 0: two full pixels and a half one.
            float coverage = float(std::clamp(2.5 - (d - 0.5), 0.0, 1.0));
            // y counts up from the frame's bottom; canvas rows count down from y1.
            int cx = int(x - x0), cy = int(y1) - 1 - y;
            if (cx >= 0 && cy >= 0 && cx < W && cy < H)
                blendOver(canvas.rgba.data() + (std::size_t(cy) * std::size_t(W) + std::size_t(cx)) * 4, stroke, coverage);
        }
    Canvas &target = canvas;
    // The content over the frame: the same drawing as onto a picture, translated.
    AffineTransform shift{1, 0, 0, 1, -x0, -y0};
    drawOver(target, content, shift);
    return {Image(W, H, std::move(target.rgba), content.image.colorSpace()), x0, y0};
}

namespace {

// The span points into the canvas's own buffer, so the canvas must outlive it and its vector must
// not be resized meanwhile.
Span wholeOf(Canvas &canvas)
{
    return {canvas.rgba.data(), 0, std::size_t(std::max(canvas.width, 0)) * std::size_t(std::max(canvas.height, 0)),
            canvas.width, canvas.height};
}

// The rows (y up, from `from` to before `to`) that hold pixels of the span.
std::pair<int, int> spanRowsUp(const Span &span)
{
    // Rounds the span out to whole rows. With width 10, height 8, first 25 and count 20, the span
    // touches rows 2 to 4 from the top, which are rows 3 to 5 counted up, returned as (3, 6).
    // Width and count must not be zero; the callers check this first.
    const auto W = std::size_t(span.width);
    const int top = int(span.first / W), bottom = int((span.first + span.count - 1) / W);
    return {span.height - 1 - bottom, span.height - top};
}

}  // namespace

void drawOver(Canvas &canvas, const Placed &content, const AffineTransform &t)
{
    drawOver(wholeOf(canvas), content, t);
}

// Walks the target pixels and maps each centre back into the content through the inverse
// transform. Going this way leaves no holes when the content is enlarged or turned.
void drawOver(const Span &span, const Placed &content, const AffineTransform &t)
{
    // A transform that flattens the content to a line or point has no inverse, so nothing is
    // drawn. The check on the span's size must also come before spanRowsUp, which divides by the
    // width.
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12 || span.width <= 0 || span.height <= 0 || span.count == 0)
        return;
    const int w = content.image.width(), h = content.image.height();
    // The content's origin is folded into the translation, so the box can be taken of a plain
    // rectangle of w by h from (0, 0).
    auto box = boundingBox(AffineTransform{t.a, t.b, t.c, t.d, t.a * content.originX + t.c * content.originY + t.tx,
                                           t.b * content.originX + t.d * content.originY + t.ty},
                           {double(w), double(h)});
    // Picture rows from the top; y up in picture coordinates. Only the rows of the span.
    const auto [spanFrom, spanTo] = spanRowsUp(span);
    // The ranges are half open, clipped to the picture and to the span's rows, with one pixel of
    // margin at the upper ends.
    int xs = std::max(0, int(std::floor(box.x))), xe = std::min(span.width, int(std::ceil(box.x + box.width)) + 1);
    int ys = std::max(spanFrom, int(std::floor(box.y))), ye = std::min(spanTo, int(std::ceil(box.y + box.height)) + 1);
    // Inverse of the 2 by 2 part. A plain scale by 2 has det 4, so ia = id = 2 / 4 = 0.5.
    const double ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
    const auto W = std::int64_t(span.width), first = std::int64_t(span.first), count = std::int64_t(span.count);
    for (int py = ys; py < ye; ++py) {
        const double Y = py + 0.5;
        // Where column 0 of this row would be in the span, and the columns the span holds.
        const std::int64_t rowAt = std::int64_t(span.height - 1 - py) * W - first;
        const int from = int(std::max<std::int64_t>(xs, -rowAt)), to = int(std::min<std::int64_t>(xe, count - rowAt));
        for (int px = from; px < to; ++px) {
            const double X = px + 0.5, rx = X - t.tx, ry = Y - t.ty;
            const double u = ia * rx + ic * ry, v = ib * rx + id * ry;
            // Content coordinates (y up) to the content image (rows from the top).
            const double ix = u - content.originX, iy = (content.originY + h) - v;
            float colour[4];
            // A cheap rejection before sampling. The margin of one texel leaves the soft edge to
            // sample.
            if (ix < -1 || iy < -1 || ix > w + 1 || iy > h + 1 || !sample(content.image, ix, iy, colour))
                continue;
            blendOver(span.rgba + (rowAt + px) * 4, colour, 1);
        }
    }
}

void drawSnapLines(Canvas &canvas, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color)
{
    drawSnapLines(wholeOf(canvas), xFractions, yFractions, color);
}

void drawSnapLines(const Span &span, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color)
{
    drawSnapLines(span, xFractions, yFractions, color, {double(span.width), double(span.height)}, 0, 0);
}

// The fractions refer to picture, which may be smaller than the plane the span belongs to. On a
// canvas grown by 20 pixels to the left originX is -20, and the picture's column 0 lands in the
// span's column 20.
void drawSnapLines(const Span &span, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color, OverlaySize picture, int originX, int originY)
{
    const float ink[4] = {color.red, color.green, color.blue, color.alpha};
    const int W = int(picture.width), H = int(picture.height);
    if (span.width <= 0 || span.height <= 0 || span.count == 0 || W <= 0 || H <= 0)
        return;
    // (x, y) of the picture's plane, y up; the span's picture lies from (originX, originY).
    auto put = [&](int x, int y) {
        // Callers may pass any pixel of the picture's plane: what lies outside the plane or in
        // another span is dropped here.
        x -= originX;
        y -= originY;
        if (x < 0 || y < 0 || x >= span.width || y >= span.height)
            return;
        const std::size_t at = std::size_t(span.height - 1 - y) * std::size_t(span.width) + std::size_t(x);
        // Both values are unsigned, so the order must be tested before the subtraction.
        if (at >= span.first && at - span.first < span.count)
            blendOver(span.rgba + (at - span.first) * 4, ink, 1);
    };
    const auto [spanFrom, spanTo] = spanRowsUp(span);
    // The span's rows in the picture's own coordinates, used to skip rows that put would drop
    // anyway.
    const int rowsFrom = spanFrom + originY, rowsTo = spanTo + originY;
    for (double fraction : xFractions) {
        // The limit keeps the product with the picture's size small enough for the cast to int.
        if (!std::isfinite(fraction) || std::abs(fraction) > 4)
            continue;
        // From (0, 0) to (4, H) of a strip 4 wide at x = fraction × W: 2 wide, dashed by length.
        const int x0 = int(std::floor(fraction * W));
        for (int y = std::max(0, rowsFrom); y < std::min(H, rowsTo); ++y) {
            // Ten pixels on, ten off. The phase is counted from the picture's edge and not from
            // the span's, so dashes meet where two spans join.
            if (std::fmod(y + 0.5, 20.0) >= 10)
                continue;
            // The line leans across its strip: centre runs from 0 at one end to 4 at the other.
            // With H = 400 and y = 200 centre is about 2, so the pixels i = 1 and 2 are inked.
            double centre = 4.0 * (y + 0.5) / H;
            for (int i = 0; i < 4; ++i)
                if (std::abs(i + 0.5 - centre) <= 1)
                    put(x0 + i, y);
        }
    }
    for (double fraction : yFractions) {
        if (!std::isfinite(fraction) || std::abs(fraction) > 4)
            continue;
        const int y0 = int(std::floor(fraction * H));
        // The strip of four rows misses this span altogether.
        if (y0 + 4 <= rowsFrom || y0 >= rowsTo)
            continue;
        for (int x = 0; x < W; ++x) {
            if (std::fmod(x + 0.5, 20.0) >= 10)
                continue;
            double centre = 4.0 * (x + 0.5) / W;
            for (int j = 0; j < 4; ++j)
                if (std::abs(j + 0.5 - centre) <= 1)
                    put(x, y0 + j);
        }
    }
}

}  // namespace overlay_drawing

OverlaySystemFilter::OverlaySystemFilter(std::shared_ptr<OverlaySystem> system)
    : Filter("OverlaySystemFilter"), system_(std::move(system))
{
}

// An empty image takes the key away, after which outputImage returns nothing.
void OverlaySystemFilter::setInputImage(std::optional<Image> image)
{
    if (image)
        setValue(platform::image::kInputImageKey, *image);
    else
        removeValue(platform::image::kInputImageKey);
}

// Although const, this changes the shared overlay system, which is told the size and time of the
// frame being made.
std::optional<Image> OverlaySystemFilter::outputImage() const
{
    auto input = value(platform::image::kInputImageKey);
    if (!input || !std::holds_alternative<Image>(*input))
        return std::nullopt;
    const auto &picture = std::get<Image>(*input);
    // Both are set before the items and snap points are fetched, so that the answers can belong to
    // this frame.
    system_->setVideoSize({double(picture.width()), double(picture.height())});
    system_->setCurrentTime(currentTime_);
    auto items = system_->overlayItems();
    std::vector<double> xs, ys;
    // A horizontal snap point is a position along x and is drawn as an upright line; a vertical
    // one gives a level line.
    if (auto h = system_->currentHorizontalSnapPoint())
        xs.push_back(h->location);
    if (auto v = system_->currentVerticalSnapPoint())
        ys.push_back(v->location);
    if (items.empty() && xs.empty() && ys.empty())
        return picture;
    // Drawn where the picture's pixels are made: a placed stage over the rows of every
    // chunk, fused with the stages still pending on the picture (no copy of the picture).
    struct Drawn {
        overlay_drawing::Placed placed;
        AffineTransform transform;
    };
    std::vector<Drawn> drawn;
    for (const auto &item : items) {
        auto image = item.item->overlayImage();
        if (!image)
            continue;
        overlay_drawing::Placed placed{*image, 0, 0};
        // Taken before the blur enlarges the image, so the highlight follows the content's real
        // edges. Blurring comes first so that the border stays sharp.
        OverlaySize frame{double(image->width()), double(image->height())};
        if (item.blurRadius != 0)
            placed = overlay_drawing::blurred(placed, item.blurRadius);
        if (item.highlighted)
            placed = overlay_drawing::highlighted(placed, frame, system_->highlightColor());
        (void)placed.image.rgba();  // made here, read from every chunk's thread
        drawn.push_back({std::move(placed), item.transform});
    }
    const int width = picture.width(), height = picture.height();
    // The composite covers the picture and everything drawn over it: what reaches past
    // the picture grows it. Bounded to one picture's size beyond each side, so that a
    // content placed far away cannot make a frame of any size.
    int x0 = 0, y0 = 0, x1 = width, y1 = height;
    // For a width of 1920 positions are held between -1920 and 3840, so the plane is at most three
    // pictures wide. The clamp is done in double, before the cast to int.
    const auto inX = [&](double v) { return int(std::min(std::max(v, -double(width)), 2.0 * width)); };
    const auto inY = [&](double v) { return int(std::min(std::max(v, -double(height)), 2.0 * height)); };
    for (const auto &d : drawn) {
        const auto &t = d.transform;
        const auto box = boundingBox(AffineTransform{t.a, t.b, t.c, t.d,
                                                     t.a * d.placed.originX + t.c * d.placed.originY + t.tx,
                                                     t.b * d.placed.originX + t.d * d.placed.originY + t.ty},
                                     {double(d.placed.image.width()), double(d.placed.image.height())});
        if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
            continue;
        // The pixels whose centres the content reaches.
        x0 = std::min(x0, inX(std::floor(box.x)));
        y0 = std::min(y0, inY(std::floor(box.y)));
        x1 = std::max(x1, inX(std::ceil(box.x + box.width)));
        y1 = std::max(y1, inY(std::ceil(box.y + box.height)));
    }
    // A line whose strip lies beyond the bound is not drawn (nor grows the plane).
    for (double fraction : xs) {
        // The 4 is the width of the line's strip. With width 100 a fraction of 0.5 stays inside,
        // while 1.0 puts the strip at 100 to 104 and so grows the plane by four columns.
        if (!std::isfinite(fraction) || fraction * width < -width - 4.0 || fraction * width > 2.0 * width)
            continue;
        const int at = int(std::max(std::min(std::floor(fraction * width), 2.0 * width - 4), -double(width)));
        x0 = std::min(x0, at);
        x1 = std::max(x1, at + 4);
    }
    for (double fraction : ys) {
        if (!std::isfinite(fraction) || fraction * height < -height - 4.0 || fraction * height > 2.0 * height)
            continue;
        const int at = int(std::max(std::min(std::floor(fraction * height), 2.0 * height - 4), -double(height)));
        y0 = std::min(y0, at);
        y1 = std::max(y1, at + 4);
    }
    const auto origin = picture.extent();
    const auto ink = system_->snapLineColor();
    // The stage owns its copies of the list, the fractions and the colour, since they must last as
    // long as the stage does. It reads them without changing them, so spans can be drawn side by
    // side. Lines come last and lie on top.
    if (x0 == 0 && y0 == 0 && x1 == width && y1 == height)
        return picture.applyingPlacedStage([drawn = std::move(drawn), xs = std::move(xs), ys = std::move(ys), ink, width,
                                            height](float *px, std::size_t first, std::size_t count) {
            const overlay_drawing::Span span{px, first, count, width, height};
            for (const auto &d : drawn)
                overlay_drawing::drawOver(span, d.placed, d.transform);
            overlay_drawing::drawSnapLines(span, xs, ys, ink);
        });
    // Grown: the picture copied into the larger plane, the drawing over it.
    const int W = x1 - x0, H = y1 - y0;
    overlay_drawing::Canvas canvas{W, H, std::vector<float>(std::size_t(W) * std::size_t(H) * 4, 0.0f)};
    const auto &px = picture.rgba();
    // The growth above the picture is y1 - height rows. With height 100, y0 = -20 and y1 = 130 the
    // canvas has 150 rows: the picture's top row goes to row 30 and 20 rows stay empty below it.
    for (int row = 0; row < height; ++row)
        std::copy_n(px.data() + std::size_t(row) * std::size_t(width) * 4, std::size_t(width) * 4,
                    canvas.rgba.data() + (std::size_t(y1 - height + row) * std::size_t(W) + std::size_t(-x0)) * 4);
    for (const auto &d : drawn) {
        // A copy is shifted, so that (x0, y0) of the picture becomes the canvas's lower left
        // corner.
        auto moved = d.transform;
        moved.tx -= x0;
        moved.ty -= y0;
        overlay_drawing::drawOver(canvas, d.placed, moved);
    }
    const overlay_drawing::Span whole{canvas.rgba.data(), 0, std::size_t(W) * std::size_t(H), W, H};
    overlay_drawing::drawSnapLines(whole, xs, ys, ink, {double(width), double(height)}, x0, y0);
    // The extent's origin moves by the same growth, so the original pixels keep their coordinates
    // for whoever uses the result.
    return Image(W, H, std::move(canvas.rgba), picture.colorSpace(), picture.orientation())
        .withExtentOrigin(origin.x + x0, origin.y + y0);
}

}  // namespace patinor
