#pragma once
// Stored forms of the capture values that the app and its extensions keep:
// JSON records with fixed keys, integer raw values, and the binary property list
// of a resolution's dimensions. Decoding checks every key and type and fails with
// a DecodingError; nothing is half-filled.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <Camera/AudioValues.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>

namespace camera {

struct DecodingError {
    enum class Kind : std::uint8_t {
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value has the wrong type (or an integer does not fit)
        dataCorrupted,  // the bytes are no document, or an integer is no raw value
    };
    Kind kind = Kind::dataCorrupted;
    std::string codingPath;  // keys from the root, joined by "."
    std::string message;

    std::string description() const;
};

// {"dimensions":{"width":W,"height":H}}
nlohmann::json toJson(const Resolution &resolution);
std::expected<Resolution, DecodingError> resolutionFromJson(const nlohmann::json &json);

// The raw value as a single integer.
nlohmann::json toJson(PhotoCodecType type);
std::expected<PhotoCodecType, DecodingError> photoCodecTypeFromJson(const nlohmann::json &json);
nlohmann::json toJson(BitDepth depth);
std::expected<BitDepth, DecodingError> bitDepthFromJson(const nlohmann::json &json);
nlohmann::json toJson(SampleRate rate);
std::expected<SampleRate, DecodingError> sampleRateFromJson(const nlohmann::json &json);
nlohmann::json toJson(MicrophoneLocation location);
std::expected<MicrophoneLocation, DecodingError> microphoneLocationFromJson(const nlohmann::json &json);

// {"bitDepth":0|1,"sampleRate":0|1,"stereo":bool,"allowBluetooth":bool,"preferMicLocation":0..4}
nlohmann::json toJson(const AudioConfiguration &configuration);
std::expected<AudioConfiguration, DecodingError> audioConfigurationFromJson(const nlohmann::json &json);

// JSON text helpers over the functions above: compact text out, parse errors in
// as dataCorrupted.
std::string toJsonText(const Resolution &resolution);
std::string toJsonText(const AudioConfiguration &configuration);
std::expected<Resolution, DecodingError> resolutionFromJsonText(std::string_view text);
std::expected<AudioConfiguration, DecodingError> audioConfigurationFromJsonText(std::string_view text);

// The settings' form of a resolution: a binary property list of its dimensions,
// a dictionary {"width": W, "height": H} of integers.
std::vector<std::uint8_t> toPropertyList(const Resolution &resolution);
std::expected<Resolution, DecodingError> resolutionFromPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace camera
