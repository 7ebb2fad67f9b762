#pragma once
// The second case's firmware information ("FirmwareInfo.json" on the firmware file
// server): the newest release, whether it is required, and the "fwIPX" entry that
// names one image file per firmware slot of the case.
//
// The case runs one of two slots and takes the new image into the other: a case in
// slot 0 gets the slot-B file, one in slot 1 the slot-A file. A case that reports no
// slot, or another slot, gets no image at all (sending the wrong slot's image would
// overwrite the running firmware). File names are plain names inside the firmware
// folder: a name with a path, a scheme or an escape is refused.
//
// Thread rules: pure functions, callable from any thread.

#include <VantorZentrix/FirmwareImage.h>
#include <VantorZentrix/Packet.h>

#include <VantorVoltshell/FileName.h>
#include <VantorVoltshell/FirmwareSignature.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zentrix {

struct FirmwareManifest {
    std::string firmwareRevision;
    bool firmwareIsRequired = false;
    std::string fileNameSlotA;
    std::string fileNameSlotB;
    std::string description;
    // The image's SHA-256 and the Ed25519 signature over
    // "<firmwareRevision>\nfwIPX\n<usb id>\n<sha256>" (empty when the entry has none).
    std::string sha256;
    std::string signature;
};

struct ManifestError {
    enum class Kind : std::uint8_t {
        missingMember,   // a member is absent or of another type (detail names it)
        notPlainName,    // a file name is not a plain name (detail names the member)
        unknownSlot,     // the case reports no slot, or one other than 0 and 1
    };
    Kind kind;
    std::string detail;
    std::string text() const;
    bool operator==(const ManifestError &) const = default;
};

// Letters, digits, '.', '_' and '-', not starting with '.', at most 255 bytes (the
// battery case's rule: one check for both cases).
using voltshell::isPlainFileName;

// Reads "firmwareRevision", "firmwareIsRequired" (optional, false when absent) and
// the "fwIPX" object's "fileNameSlotA", "fileNameSlotB" and "description".
std::expected<FirmwareManifest, ManifestError> parseFirmwareManifest(const nlohmann::json &info);

// The file the case takes next: slot 0 → the slot-B file, slot 1 → the slot-A file.
std::expected<std::string, ManifestError> imageFileName(const FirmwareManifest &manifest,
                                                        std::optional<std::uint8_t> runningSlot);

// What the check reports: an update when the release is newer than the installed
// firmware (or none is known), required when the manifest says so; otherwise None.
FirmwareUpdateState availability(const FirmwareManifest &manifest, std::optional<std::string_view> installedVersion);

// Why an image was refused before any of it was sent to the case.
struct ImageRefusal {
    enum class Kind : std::uint8_t {
        signature,     // no signed digest, or the image does not match it (detail says how)
        invalidImage,  // the image is signed but no valid image (detail names the fault)
    };
    Kind kind;
    std::string detail;
    std::string text() const;
};

// The manifest entry's name, part of what its signature covers.
inline constexpr std::string_view kManifestEntry = "fwIPX";

// Checks the image against the manifest's signed digest for this case (its USB id,
// "vvvv:pppp") and key, and only then reads it.
std::expected<FirmwareLoader, ImageRefusal> verifiedImage(std::span<const std::uint8_t> image,
                                                          const FirmwareManifest &manifest, std::string_view usbId,
                                                          const voltshell::Ed25519PublicKey &key);

}  // namespace zentrix
