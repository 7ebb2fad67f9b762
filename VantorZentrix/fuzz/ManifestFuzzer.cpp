// Feeds arbitrary text to the second case's firmware information reader, and
// arbitrary images, signed by the fuzzer's own key for a slot, to the check that
// decides what reaches the case (the first input byte picks which).
//
// Information: a reading either fails with a typed error or gives plain file names,
// both slots' signed entries and a revision; the slot rule never offers the running
// slot's file.
// Images: an image verifies only for the slot, release and case it is signed for;
// one that verifies is a valid image with at least one record, and is read as the
// loader reads it alone.

#include <VantorZentrix/FirmwareManifest.h>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

using namespace zentrix;

namespace {

void information(std::string_view text)
{
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return;
    const auto manifest = parseFirmwareManifest(json);
    if (!manifest) {
        if (manifest.error().text().empty())
            std::abort();
        return;
    }
    for (const SlotImage *image : {&manifest->slotA, &manifest->slotB})
        if (!isPlainFileName(image->fileName))
            std::abort();
    // Running slot 0 takes the B file, 1 the A file; any other slot no file.
    if (imageFileName(*manifest, 0) != manifest->slotB.fileName || imageFileName(*manifest, 1) != manifest->slotA.fileName)
        std::abort();
    for (int slot = 2; slot < 256; slot += 37)
        if (imageFileName(*manifest, std::uint8_t(slot)))
            std::abort();
    (void)availability(*manifest, "1.2.0");
}

// The fuzzer's signing key, made once.
struct Signer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};
    voltshell::Ed25519PublicKey publicKey() const
    {
        voltshell::Ed25519PublicKey raw{};
        std::size_t n = raw.size();
        EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &n);
        return raw;
    }
    std::string sign(const std::string &message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char sig[64];
        std::size_t n = sizeof sig;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char *>(message.data()), message.size());
        static const char *hex = "0123456789abcdef";
        std::string out;
        for (unsigned char b : sig) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    }
};

void image(std::uint8_t how, std::span<const std::uint8_t> bytes)
{
    static const Signer signer;
    static const auto key = signer.publicKey();
    const FirmwareSlot signedFor = how & 1 ? FirmwareSlot::A : FirmwareSlot::B;
    const FirmwareSlot writtenTo = how & 2 ? FirmwareSlot::A : FirmwareSlot::B;
    const std::string signedId = how & 4 ? "1209:5643" : "1209:5644";
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    FirmwareManifest manifest;
    manifest.firmwareRevision = "1.3.0";
    SlotImage &entry = signedFor == FirmwareSlot::A ? manifest.slotA : manifest.slotB;
    entry.sha256 = voltshell::sha256Hex(text);
    entry.signature = signer.sign("1.3.0\nfwIPX\n" + signedId + "\n" + std::string(slotName(signedFor)) + "\n" + entry.sha256);
    if (how & 8)
        entry.signature[std::size_t(how) % entry.signature.size()] ^= 1;  // a damaged signature
    // The other slot's entry carries the same signature under its name.
    (signedFor == FirmwareSlot::A ? manifest.slotB : manifest.slotA) = entry;

    const auto verified = verifiedImage(bytes, manifest, writtenTo, "1209:5644", key);
    const bool rightTarget = signedFor == writtenTo && signedId == "1209:5644" && !(how & 8);
    const auto alone = FirmwareLoader::load(bytes);
    if (!rightTarget) {
        if (verified || verified.error().kind != ImageRefusal::Kind::signature)
            std::abort();
        return;
    }
    if (verified) {
        if (!alone || alone->binLines().empty() || alone->binLines() != verified->binLines()
            || alone->startPayload(false) != verified->startPayload(false))
            std::abort();
        return;
    }
    const auto kind = verified.error().kind;
    if (kind == ImageRefusal::Kind::invalidImage ? bool(alone)
        : kind == ImageRefusal::Kind::noRecords  ? !alone || !alone->binLines().empty()
                                                 : true)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 0x80)
        image(data[0], rest);
    else
        information(std::string_view(reinterpret_cast<const char *>(rest.data()), rest.size()));
    return 0;
}
