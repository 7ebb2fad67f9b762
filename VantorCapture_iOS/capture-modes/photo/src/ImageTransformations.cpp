#include <App/PhotoCapture/PhotoCaptureHandler.h>

#include <App/CaptureModeValues/DistortionCorrectionAdjustment.h>
#include <App/Logging/OSLogging.h>
#include <App/PostProcessing/ImageManipulation.h>
#include <App/PostProcessing/ImagePostProcessing.h>
#include <App/PresetStore/LensForDistortionCorrection.h>

#include <Patinor/ViewfinderFilters.h>

namespace app {

TransformedImage DesqueezeTransformation::apply(const MediaBytes &data) const
{
    return {ImageManipulation::desqueezing(data, lens.specs.desqueezeScale, desqueezeFactor(lens)), std::nullopt};
}

TransformedImage DistortionCorrectionTransformation::apply(const MediaBytes &data) const
{
    const auto type = lens ? lensForDistortionCorrection(*lens).value_or(patinor::LensForDistortionCorrectionType::Fisheye15mm)
                           : patinor::LensForDistortionCorrectionType::Fisheye15mm;
    auto rendered =
        ImagePostProcessing::render({std::make_shared<patinor::LensCorrectionFilter>(amount, type)}, data);
    if (!rendered) {
        OSLogging::fileIO().error("Unable to apply distortion correct filters");
        return {data, std::nullopt};
    }
    return {std::move(*rendered), makeAdjustmentData(DistortionCorrectionAdjustment::forStrength(amount))};
}

}  // namespace app
