#pragma once
// The signed firmware manifest: each firmware file's entry in the firmware
// information carries the image's SHA-256 ("sha256", 64 hex digits) and an Ed25519
// signature ("signature", 128 hex digits) over the text
// "<version>\n<model>\n<usb id>\n<sha256>": the release, the case model the image is
// built for (the entry's name, "fwIP7" or "fwIP7Plus"), the case's USB id as
// "vvvv:pppp" (lower-case hex) and the lower-case hex digest. So an image signed for
// one model never verifies for another. An image goes to the case only when its
// digest matches and the signature verifies with the firmware public key (a setting,
// with a built-in default).
//
// Thread rules: pure functions, callable from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace voltshell {

struct FirmwareSignatureError {
    enum class Kind : std::uint8_t {
        missingManifest,  // no digest or signature for the file
        invalidKey,       // the public key is not 32 bytes of hex
        hashMismatch,     // the image is not the one the manifest names
        badSignature,     // the manifest was not signed with the key
    };
    Kind kind;
    std::string text() const;
};

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The built-in firmware public key.
const Ed25519PublicKey &builtInFirmwarePublicKey();
// 64 hex digits, either case.
std::optional<Ed25519PublicKey> parsePublicKey(std::string_view hex);

std::string sha256Hex(std::string_view data);
// What an image is signed for: its release, case model and the case's USB id, and
// for a case with two firmware slots the slot the image is written to.
struct FirmwareTarget {
    std::string version;
    std::string model;  // "fwIP7" or "fwIP7Plus"
    std::string usbId;  // "1209:5643"
    std::string slot{};  // empty for a case with one slot; else "slotA" or "slotB"
};
// The text the manifest signs: "<version>\n<model>\n<usb id>\n<sha256>", with
// "<slot>\n" before the digest when the target names a slot.
std::string signedManifestText(const FirmwareTarget &target, std::string_view sha256);

std::expected<void, FirmwareSignatureError> verifyFirmwareImage(std::string_view image, const FirmwareTarget &target,
                                                                 std::string_view sha256, std::string_view signatureHex,
                                                                 const Ed25519PublicKey &key);

}  // namespace voltshell
