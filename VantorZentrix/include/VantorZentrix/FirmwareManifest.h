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

#include <VantorZentrix/Packet.h>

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

// Letters, digits, '.', '_' and '-', not starting with '.', at most 255 bytes.
bool isPlainFileName(std::string_view name);

// Reads "firmwareRevision", "firmwareIsRequired" (optional, false when absent) and
// the "fwIPX" object's "fileNameSlotA", "fileNameSlotB" and "description".
std::expected<FirmwareManifest, ManifestError> parseFirmwareManifest(const nlohmann::json &info);

// The file the case takes next: slot 0 → the slot-B file, slot 1 → the slot-A file.
std::expected<std::string, ManifestError> imageFileName(const FirmwareManifest &manifest,
                                                        std::optional<std::uint8_t> runningSlot);

// What the check reports: an update when the release is newer than the installed
// firmware (or none is known), required when the manifest says so; otherwise None.
FirmwareUpdateState availability(const FirmwareManifest &manifest, std::optional<std::string_view> installedVersion);

}  // namespace zentrix
