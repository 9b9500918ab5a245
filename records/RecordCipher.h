// The one cipher of stored records: AES-256 in OFB mode keyed from a passphrase, and the hex digests.
// Everything the program encrypts or decrypts passes through here; nothing else names an algorithm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

// One key stream. Owned by the routine that uses it, never shared between threads.
// The same operation encrypts and decrypts; consecutive calls continue one stream.
class TRecordCipher {
public:
    TRecordCipher() = default;
    ~TRecordCipher();
    TRecordCipher(const TRecordCipher&) = delete;
    TRecordCipher& operator=(const TRecordCipher&) = delete;

private:
    friend void WipeRecordCipher(TRecordCipher& cipher);
    friend bool InitRecordCipherKeyIv(const std::uint8_t* key32, const std::uint8_t* iv16, TRecordCipher& cipher);
    friend bool CryptBuffer(const void* input, void* output, std::size_t count, TRecordCipher& cipher);
    evp_cipher_ctx_st* Context = nullptr;
};

// Wipes the context and keys it from the passphrase: the key is the ASCII text of the first 32
// characters of the passphrase's lowercase SHA-512 hex digest, the IV the next 16 characters.
bool InitRecordCipher(std::string_view passphrase, TRecordCipher& cipher);

// Keys the context with a raw 32-byte key and 16-byte IV (known-answer tests, key-stream generation).
bool InitRecordCipherKeyIv(const std::uint8_t* key32, const std::uint8_t* iv16, TRecordCipher& cipher);

// Crypts count bytes from input to output (they may be the same buffer). False only when not keyed.
bool CryptBuffer(const void* input, void* output, std::size_t count, TRecordCipher& cipher);

// Drops the key and stream state; the context is unkeyed afterwards.
void WipeRecordCipher(TRecordCipher& cipher);

// AES-256 encryption of one 16-byte block, for the known-answer self-test.
bool Aes256EncryptBlock(const std::uint8_t* key32, const std::uint8_t* in16, std::uint8_t* out16);

// Lowercase hexadecimal digests of the bytes of text. On failure hex is empty and the result false.
bool Sha256HexDigest(std::string_view text, std::string& hex);
bool Sha512HexDigest(std::string_view text, std::string& hex);
bool Md5HexDigest(std::string_view text, std::string& hex);

// Overwrites memory so the compiler cannot drop the store.
void WipeBuffer(void* data, std::size_t size);
void WipeString(std::string& text);
