/*
 * Implements the record cipher with OpenSSL's EVP interface. A passphrase is hashed to SHA-512
 * hex, and those characters key an AES-256-OFB context that CryptBuffer then runs over buffers in
 * either direction. The context lives in TRecordCipher and is freed by WipeRecordCipher, which
 * each keying call runs first, so re-keying never carries an old stream forward. The digests and
 * the string wipe both overwrite memory with OPENSSL_cleanse.
 */
#include "RecordCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace {

bool HexDigest(const EVP_MD* md, std::string_view text, std::string& hex) {
    // Cleared first so that every failure path leaves hex empty.
    hex.clear();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (md == nullptr || EVP_Digest(text.data(), text.size(), digest.data(), &length, md, nullptr) != 1) {
        return false;
    }
    static constexpr char Digits[] = "0123456789abcdef";
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, in lowercase: byte 0x3a becomes "3a", so SHA-512's 64 bytes give 128
        // characters.
        hex.push_back(Digits[digest[i] >> 4]);
        hex.push_back(Digits[digest[i] & 0x0f]);
    }
    OPENSSL_cleanse(digest.data(), digest.size());
    return true;
}

} // namespace

TRecordCipher::~TRecordCipher() { WipeRecordCipher(*this); }

void WipeRecordCipher(TRecordCipher& cipher) {
    if (cipher.Context != nullptr) {
        EVP_CIPHER_CTX_free(cipher.Context); // clears the key schedule and the feedback register
        cipher.Context = nullptr;
    }
}

bool InitRecordCipherKeyIv(const std::uint8_t* key32, const std::uint8_t* iv16, TRecordCipher& cipher) {
    WipeRecordCipher(cipher);
    cipher.Context = EVP_CIPHER_CTX_new();
    if (cipher.Context == nullptr) {
        return false;
    }
    if (EVP_EncryptInit_ex(cipher.Context, EVP_aes_256_ofb(), nullptr, key32, iv16) != 1) {
        // Freeing the context on failure leaves it null, which CryptBuffer reports as false.
        WipeRecordCipher(cipher);
        return false;
    }
    return true;
}

bool InitRecordCipher(std::string_view passphrase, TRecordCipher& cipher) {
    WipeRecordCipher(cipher);
    std::string digest;
    if (!Sha512HexDigest(passphrase, digest)) {
        return false;
    }
    // The hex characters themselves are the key and IV bytes; the text is not decoded.
    const auto* chars = reinterpret_cast<const std::uint8_t*>(digest.data());
    // Uses the first 48 of the 128 hex characters: 32 for the key and the next 16 for the IV.
    const bool keyed = InitRecordCipherKeyIv(chars, chars + 32, cipher);
    WipeString(digest);
    return keyed;
}

bool CryptBuffer(const void* input, void* output, std::size_t count, TRecordCipher& cipher) {
    if (cipher.Context == nullptr) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    // EVP takes an int length; feed very large buffers in slices. OFB keeps its place across calls.
    constexpr std::size_t Slice = std::size_t{1} << 30;
    while (count > 0) {
        const std::size_t part = count < Slice ? count : Slice;
        int written = 0;
        if (EVP_EncryptUpdate(cipher.Context, out, &written, in, static_cast<int>(part)) != 1) {
            return false;
        }
        in += part;
        out += part;
        count -= part;
    }
    return true;
}

bool Aes256EncryptBlock(const std::uint8_t* key32, const std::uint8_t* in16, std::uint8_t* out16) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        return false;
    }
    int written = 0;
    // ECB with padding off turns one 16-byte block into exactly 16 bytes. Any other written count
    // is treated as failure.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key32, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, out16, &written, in16, 16) == 1 &&
              written == 16;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

bool Sha256HexDigest(std::string_view text, std::string& hex) { return HexDigest(EVP_sha256(), text, hex); }
bool Sha512HexDigest(std::string_view text, std::string& hex) { return HexDigest(EVP_sha512(), text, hex); }
bool Md5HexDigest(std::string_view text, std::string& hex) { return HexDigest(EVP_md5(), text, hex); }

void WipeBuffer(void* data, std::size_t size) {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void WipeString(std::string& text) {
    // Wipe the whole allocation, not just the used part.
    text.resize(text.capacity());
    WipeBuffer(text.data(), text.size());
    text.clear();
}
