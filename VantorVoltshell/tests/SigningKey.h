#pragma once
// Test support shared by the case frameworks' firmware tests.

#include <openssl/evp.h>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace testdata {

// An Ed25519 key pair of the test, signing manifests as the release tooling does.
struct SigningKey {
    SigningKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    std::string publicHex() const
    {
        unsigned char raw[32];
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
        std::string hex;
        for (unsigned char b : raw)
            hex += fmt::format("{:02x}", b);
        return hex;
    }
    std::string sign(const std::string &message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char sig[64];
        size_t n = sizeof sig;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char *>(message.data()), message.size());
        std::string hex;
        for (unsigned char b : sig)
            hex += fmt::format("{:02x}", b);
        return hex;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

}  // namespace testdata
