/*
 * Turns capture, video-writing and thermal conditions into records of a domain, a numeric code and
 * a text, and hands them to the crash reporter when one is installed. The builders touch no
 * reporter, so a record can be made and compared without sending it; the recording functions pass
 * through one private helper. Nothing is queued: a record made while no reporter is installed is
 * dropped.
 */
#include <App/CrashReporting/ErrorRecords.h>

#include <App/Constants/Identifiers.h>

#include <array>
#include <string_view>

namespace app {

namespace {

// The dot is added here, so the prefix must not end with one: "capture_error" gives
// "com.vantor.capture.capture_error".
std::string domain(std::string_view name)
{
    std::string d(kAppIdentifierPrefix);
    d += '.';
    d += name;
    return d;
}

void record(const ErrorRecord &error)
{
    // Looked up for each record, so a reporter installed or removed between two calls takes effect
    // at the next one.
    if (auto reporter = OutsideServices::crashReporter())
        reporter->recordError(error);
}

}  // namespace

std::string CaptureError::message() const
{
    // Indexed by the number of the kind, so the order must follow the enum. Texts that take a
    // detail end in ": "; kind 4 with "disk full" gives "Error setting camera format: disk full".
    static constexpr std::array<std::string_view, 10> kMessages{
        "Error saving media: ",          "Error capturing media: ",     "Error setting flash mode: ",
        "Error setting capture mode: ",  "Error setting camera format: ", "Error setting camera sensor",
        "Error setting de-squeeze: ",    "Error setting bracketed mode: ",
        "Error setting continuous capture: ", "Error capturing burst: ",
    };
    const auto index = static_cast<std::size_t>(kind);
    // A number outside the enum gives an empty text instead of a read past the table.
    if (index >= kMessages.size())
        return {};
    std::string text(kMessages[index]);
    // The sensor text stands alone: it has no colon, and any detail passed with it is left out.
    if (kind != Kind::settingCameraSensor)
        text += detail;
    return text;
}

std::string VideoCreatorError::description() const
{
    // Only the asset writer case uses the detail. A value outside the enum matches no case and
    // falls through to the empty text below.
    switch (kind) {
    case Kind::tooManyFailedFrames: return "too many failed frames";
    case Kind::notReadyForData: return "not ready for data";
    case Kind::assetWriterError: return "asset writer error: " + detail;
    case Kind::couldNotConvertToPixelBuffer: return "could not convert to pixel data";
    case Kind::couldNotAppendImage: return "could not append image to video";
    case Kind::couldNotLoadImageFromURL: return "could not load image from url";
    case Kind::notEnoughStorageSpace: return "not enough storage space";
    case Kind::noFrames: return "no frames to write";
    }
    return {};
}

ErrorRecord captureErrorRecord(const CaptureError &error)
{
    return {domain("capture_error"), error.code(), error.message()};
}

ErrorRecord videoCreatorErrorRecord(const VideoCreatorError &error)
{
    return {domain("video_creator_error"), error.code(), error.description()};
}

void recordCaptureError(const CaptureError &error)
{
    record(captureErrorRecord(error));
}

void recordVideoCreatorError(const VideoCreatorError &error)
{
    record(videoCreatorErrorRecord(error));
}

void recordThermalStateWarning(ThermalState state)
{
    const auto description = text(state);
    // A state without a text makes no record; the tests use the value 4 for this.
    if (description.empty())
        return;
    // The code is 0 for every state, so only the description tells one state from another.
    record({domain("thermal_state_warning"), 0, std::string(description)});
}

}  // namespace app
