#pragma once
// A user's look and its package: name and identity, icon and preview, the colour-tool
// values, the effect list, an optional cube and the placed overlays.
//
// The package is a folder of five files, each without extension:
//   "metadata"    {"name", "id", "overlayPresetID"?, "colorPresetID"?, "lutIntensity"?}
//   "toolGroups"  {"effects": [effect records], "colorSliders": pairs | null,
//                  "curveData": pairs, "hslColorMap": pairs | null, "toneValues": pairs | null}
//   "graphics"    {"icon"?: Base64 PNG, "previewImage"?: Base64 PNG}
//   "overlays"    [overlay record, constraint record, overlay record, …]
//   "cube"        the cube's .cube text (only with a cube)
// Maps are pair arrays: key, value, key, value… (a key twice keeps its last value).
//
// A package is outside input. The reader opens exactly those five names inside the
// folder, refuses a symlink anywhere among them (the folder too), caps each file's size
// before reading it and an image's dimensions before decoding it, and reads at most
// kMaxLookEffects effects and kMaxLookOverlays overlays. "metadata" and "toolGroups"
// (with every effect) are required; a bad "graphics", "cube" or optional tool map is
// left out (a refused cube is also kept in Read::cubeError, with its line); a bad overlay pair is skipped and reported, the others are kept.
// Writing makes every file first and fails as a whole on any encoding failure; the
// folder is written beside its place under a temporary name, synced and renamed into
// place (an existing package is replaced only once the new one is complete).
//
// Thread rules: a look is a value; reading and writing run on the caller's thread. The
// effect nodes and overlays it holds are shared objects (their headers say who may
// touch them).

#include <Patinor/CustomLooks/ColorToolValues.h>
#include <Patinor/CustomLooks/CustomEffect.h>
#include <Patinor/CustomLooks/Overlay.h>

#include <Lutrix/Lutrix.h>

#include <Platform/Dispatch/UUID.h>
#include <Platform/Image/Image.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace patinor {

inline constexpr std::size_t kMaxLookEffects = 256;
inline constexpr std::size_t kMaxLookOverlays = 256;

using OverlayMap = std::unordered_map<Overlay::Ptr, Overlay::Constraint, OverlayIdHash, OverlayIdEqual>;

struct LookFileError {
    enum class Failure {
        unreadable,    // the folder or a file cannot be opened or read
        notAFolder,    // the place is no folder
        symlink,       // a link where a folder or file was expected
        notAFile,      // a name of the package that is not a regular file
        tooLarge,      // a file beyond its size cap
        missing,       // a required file is absent
        malformed,     // a required file is no JSON of its form
        unwritable,    // a record cannot be encoded, or the folder cannot be written
    };
    Failure failure;
    std::string file;    // "metadata", "toolGroups", …; empty for the folder
    std::string detail;  // what was wrong, for the log
    std::string description() const;
};

class CustomLook {
public:
    struct Metadata {
        std::string name;
        std::optional<platform::UUID> overlayPresetID, colorPresetID;
        platform::UUID id;
        std::optional<double> lutIntensity;
        bool operator==(const Metadata &) const = default;
    };
    struct Graphics {
        std::optional<platform::image::Image> icon, previewImage;
        // Equal images: same size and the same pixels.
        bool operator==(const Graphics &other) const;
    };
    using CurveData = std::unordered_map<ColorChoice, std::vector<std::vector<double>>>;
    using HSLColorMap = std::unordered_map<ColorChoice, HSLAdjustment>;
    using SliderValues = std::unordered_map<SliderValue, float>;
    using ToneValues = std::unordered_map<Tones, HSLAdjustment>;
    struct ToolGroups {
        std::vector<CustomEffect> effects;
        std::optional<CurveData> curveData;
        std::optional<HSLColorMap> hslColorMap;
        std::optional<SliderValues> colorSliderValues;
        std::optional<ToneValues> toneValues;
        bool operator==(const ToolGroups &other) const;
    };

    CustomLook(Metadata metadata, ToolGroups toolGroups, std::optional<lutrix::Cube> cube,
               std::optional<Graphics> graphics, OverlayMap overlays);

    const Metadata &metadata() const { return metadata_; }
    void setMetadata(Metadata metadata) { metadata_ = std::move(metadata); }
    const Graphics &graphics() const { return graphics_; }
    Graphics &graphics() { return graphics_; }
    void setGraphics(Graphics graphics) { graphics_ = std::move(graphics); }
    const ToolGroups &toolGroups() const { return toolGroups_; }
    const std::optional<lutrix::Cube> &cube() const { return cube_; }
    const OverlayMap &overlays() const { return overlays_; }
    const std::string &name() const { return metadata_.name; }
    const platform::UUID &id() const { return metadata_.id; }

    // The effects that draw without a picture (generators), frame systems left out.
    std::vector<CustomEffect> overlayEffects() const;
    // The first frame-system effect.
    std::optional<CustomEffect> frameEffect() const;

    // A new look: name + "-copy", a new id, lutIntensity kept (1 when absent); its effects
    // are copies with new ids, its overlays copies of the contents under new overlays.
    CustomLook duplicate() const;

    // The package's files by name; fails when a record cannot be encoded (the optional
    // tool maps and the images are left out instead).
    using Document = std::map<std::string, std::vector<std::uint8_t>>;
    std::expected<Document, LookFileError> document() const;
    // The document written as the folder `package` (see the header comment).
    std::expected<void, LookFileError> write(const std::filesystem::path &package) const;

    struct Read;
    // The package at `place` (or the one ".look" folder directly inside it).
    static std::expected<Read, LookFileError> read(const std::filesystem::path &place);
    // The same from files already in memory (name → bytes), as a reader of another
    // store hands them over. Sizes are capped as on disk.
    static std::expected<Read, LookFileError> fromDocument(const Document &document);
    // A look or nothing.
    static std::optional<CustomLook> fromURL(const std::filesystem::path &place);

    // Field by field; overlays as maps (by overlay id, then constraint).
    bool operator==(const CustomLook &other) const;

private:
    Metadata metadata_;
    Graphics graphics_;
    ToolGroups toolGroups_;
    std::optional<lutrix::Cube> cube_;
    OverlayMap overlays_;
};

struct CustomLook::Read {
    CustomLook look;
    // What was left out: "overlays[2]: Invalid overlay type", "graphics: …",
    // "cube: An entry or domain value is not a finite number: line 7: nan 0 0".
    std::vector<std::string> skipped;
    // Why the package's cube was refused (it names the line), when it has one that was.
    std::optional<lutrix::ReadError> cubeError;
};

}  // namespace patinor
