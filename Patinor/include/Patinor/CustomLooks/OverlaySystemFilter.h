#pragma once
// The image filter that draws a look's overlays over a picture: for each item of its
// overlay system (OverlaySystem.h), the content's image blurred (Gaussian, σ = the
// blur radius, the image grown by 3σ), framed when highlighted (a 5-wide stroke in
// the highlight colour behind the content, of which the inner half shows), placed by
// the item's transform (bilinear, source over, straight alpha); then the dashed snap
// lines of the last drag (2 wide, 10 on 10 off, in 4-pixel strips).
//
// The output is the picture grown to hold whatever is drawn past its edges (an
// overlay, its blur or frame, a snap line), at most one picture's size beyond each
// side; its extent's origin says where the picture now lies. Readers that want the
// picture's rectangle crop the output to it.
//
// Thread rules: one render at a time; a render changes the overlay system's picture
// size and time and its contents' scale (OverlaySystem.h).

#include <Patinor/CustomLooks/OverlaySystem.h>
#include <Patinor/CustomLooks/RenderBridge.h>

#include <Platform/Image/Image.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace patinor {

class OverlaySystemFilter final : public platform::image::Filter, public CurrentTimeDependable {
public:
    explicit OverlaySystemFilter(std::shared_ptr<OverlaySystem> system);

    const std::shared_ptr<OverlaySystem> &overlaySystem() const { return system_; }
    void setInputImage(std::optional<platform::image::Image> image);
    platform::media::Time currentTime() const override { return currentTime_; }
    void setCurrentTime(platform::media::Time time) override { currentTime_ = time; }

    std::optional<platform::image::Image> outputImage() const override;

private:
    std::shared_ptr<OverlaySystem> system_;
    platform::media::Time currentTime_ = platform::media::Time::make(0, 1);
};

namespace overlay_drawing {

// A picture being drawn on: straight-alpha RGBA floats, rows top first.
struct Canvas {
    int width = 0, height = 0;
    std::vector<float> rgba;
};
// A run of a picture's pixels being drawn on: `count` pixels from index `first` (row ×
// width + column, rows top first) of a `width` × `height` picture, at `rgba`. Drawing
// on a span draws just what falls on its pixels; drawing on every span of a picture
// gives the picture drawn whole.
struct Span {
    float *rgba = nullptr;
    std::size_t first = 0, count = 0;
    int width = 0, height = 0;
};
// A content image placed in content coordinates (y up) with its lower-left corner at
// (originX, originY).
struct Placed {
    platform::image::Image image;
    double originX = 0, originY = 0;
};

// σ = radius; the image grows by ceil(3σ) on each side (premultiplied while blurred).
Placed blurred(const Placed &content, float radius);
// The content over a frame of `frame` size (content coordinates from the origin).
Placed highlighted(const Placed &content, OverlaySize frame, OverlayColor color);
void drawOver(Canvas &canvas, const Placed &content, const AffineTransform &transform);
void drawOver(const Span &span, const Placed &content, const AffineTransform &transform);
// Vertical dashed lines at x = location × W (in 4-wide strips), horizontal ones at y.
void drawSnapLines(Canvas &canvas, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color);
void drawSnapLines(const Span &span, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color);
// The same lines for a picture of `picture` size whose plane has the span's picture's
// lower-left corner at (originX, originY): a span of a composite grown past the picture.
void drawSnapLines(const Span &span, const std::vector<double> &xFractions, const std::vector<double> &yFractions,
                   OverlayColor color, OverlaySize picture, int originX, int originY);

}  // namespace overlay_drawing

}  // namespace patinor
