/*
 * Checks that a firmware image is the one its signed manifest describes. verifyFirmwareImage first
 * compares the image's SHA-256 with the manifest's hash, then verifies an Ed25519 signature over a
 * text made of the target and that hash. The signature doesn't cover the image directly, so both
 * steps are needed to tie the image to the key.
 */
#include <VantorVoltshell/FirmwareSignature.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace voltshell {
namespace {

// Takes digits of either case. Empty input gives an empty vector, not a failure, so callers check
// the size as well.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(hi << 4 | lo));
    }
    return bytes;
}

}  // namespace

std::string FirmwareSignatureError::text() const
{
    switch (kind) {
    case Kind::missingManifest: return "The firmware file has no signed manifest";
    case Kind::invalidKey: return "The firmware public key is not valid";
    case Kind::hashMismatch: return "The firmware image does not match its manifest";
    case Kind::badSignature: return "The firmware manifest's signature is not valid";
    }
    return "Firmware signature error";
}

const Ed25519PublicKey &builtInFirmwarePublicKey()
{
    // The optional is dereferenced unchecked, so the literal must stay 64 hexadecimal digits. It
    // is parsed once, at the first call.
    static const Ed25519PublicKey key = *parsePublicKey("569d8dec599ea96e4ba338c090e106b629ea26ab5c6f979541866d5d8446bf56");
    return key;
}

std::optional<Ed25519PublicKey> parsePublicKey(std::string_view hex)
{
    const auto bytes = fromHex(hex);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    Ed25519PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    std::string hex;
    // Lower-case digits, as the comparison and the signed text expect.
    for (unsigned char b : digest)
        hex += fmt::format("{:02x}", b);
    return hex;
}

// Must match the signed text byte for byte, including the newlines and the lack of one at the end.
// An empty slot drops its whole line: version, model, USB id, hash.
std::string signedManifestText(const FirmwareTarget &target, std::string_view sha256)
{
    const std::string slot = target.slot.empty() ? std::string() : target.slot + "\n";
    return target.version + "\n" + target.model + "\n" + target.usbId + "\n" + slot + std::string(sha256);
}

std::expected<void, FirmwareSignatureError> verifyFirmwareImage(std::string_view image, const FirmwareTarget &target,
                                                                 std::string_view sha256, std::string_view signatureHex,
                                                                 const Ed25519PublicKey &key)
{
    using Kind = FirmwareSignatureError::Kind;
    const auto signature = fromHex(signatureHex);
    // A malformed hash or signature is reported like an absent one. The signature is 64 bytes, so
    // 128 digits.
    if (sha256.size() != 64 || !fromHex(sha256) || !signature || signature->size() != 64)
        return std::unexpected(FirmwareSignatureError{Kind::missingManifest});
    std::string expected(sha256);
    // The lower-case form serves both the comparison and the signed text, so a manifest with
    // upper-case digits verifies the same way.
    for (char &c : expected)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (sha256Hex(image) != expected)
        return std::unexpected(FirmwareSignatureError{Kind::hashMismatch});
    // The unique_ptrs free the OpenSSL objects on every return path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    if (!pkey)
        return std::unexpected(FirmwareSignatureError{Kind::invalidKey});
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const std::string message = signedManifestText(target, expected);
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL offers it only
    // through the one-shot EVP_DigestVerify. Success is exactly 1; errors can be 0 or negative,
    // hence the comparison with 1.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1
        || EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char *>(message.data()), message.size())
               != 1)
        return std::unexpected(FirmwareSignatureError{Kind::badSignature});
    return {};
}

}  // namespace voltshell
