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
// Each slot's file has its own signed entry beside the file names:
//   "fwIPX": {"fileNameSlotA": "…", "fileNameSlotB": "…", "description": "…",
//             "slotA": {"sha256": "<hex>", "signature": "<hex>"},
//             "slotB": {"sha256": "<hex>", "signature": "<hex>"}}
// each signature an Ed25519 signature over
// "<firmwareRevision>\nfwIPX\n<usb id>\n<slotA|slotB>\n<sha256>", so the image
// signed for one slot never verifies for the other, whatever name the server gives
// it. Information without a signed entry for each slot (the older format carried one
// "sha256" and "signature" for both files) offers no update.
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

// The slot an image is built for (and written to).
enum class FirmwareSlot : std::uint8_t { A, B };
// "slotA" / "slotB": the entry's member and the slot's word in the signed text.
std::string_view slotName(FirmwareSlot slot);
std::optional<FirmwareSlot> firmwareSlotNamed(std::string_view name);

// One slot's image: its file and the digest and signature of its signed entry.
struct SlotImage {
    std::string fileName;
    std::string sha256;
    std::string signature;
};

struct FirmwareManifest {
    std::string firmwareRevision;
    bool firmwareIsRequired = false;
    std::string description;
    SlotImage slotA;
    SlotImage slotB;

    const SlotImage &image(FirmwareSlot slot) const { return slot == FirmwareSlot::A ? slotA : slotB; }
};

struct ManifestError {
    enum class Kind : std::uint8_t {
        missingMember,   // a member is absent or of another type (detail names it)
        notPlainName,    // a file name is not a plain name (detail names the member)
        unknownSlot,     // the case reports no slot, or one other than 0 and 1
        unsignedSlot,    // a slot has no signed entry of its own (detail names it)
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
// the "fwIPX" object's "fileNameSlotA", "fileNameSlotB", "description" and the two
// slots' signed entries.
std::expected<FirmwareManifest, ManifestError> parseFirmwareManifest(const nlohmann::json &info);

// The slot the case takes next: running slot 0 → B, running slot 1 → A.
std::expected<FirmwareSlot, ManifestError> targetSlot(std::optional<std::uint8_t> runningSlot);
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
        noRecords,     // the image is signed and valid but holds no record
        notNewer,      // the release is not newer than the firmware the case runs
        wrongSlot,     // the image is listed for another slot than the one it would go to
    };
    Kind kind;
    std::string detail;
    std::string text() const;
};

// The manifest entry's name, part of what its signature covers.
inline constexpr std::string_view kManifestEntry = "fwIPX";

// Checks the image against the manifest's signed digest for `slot` of this case
// (its USB id, "vvvv:pppp") and key, and only then reads it. An image without
// records is refused (noRecords): there is nothing to write.
std::expected<FirmwareLoader, ImageRefusal> verifiedImage(std::span<const std::uint8_t> image,
                                                          const FirmwareManifest &manifest, FirmwareSlot slot,
                                                          std::string_view usbId,
                                                          const voltshell::Ed25519PublicKey &key);

}  // namespace zentrix
