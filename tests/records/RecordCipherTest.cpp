/*
 * Checks the record cipher against standard AES-256 and OFB test vectors and against an
 * independently computed passphrase result. It also checks the stream behaviour: split calls
 * continue one stream, a zero-length call writes nothing, and a cipher that was never keyed or has
 * been wiped refuses to work. It also checks that the digest helpers return lowercase hex.
 */
#include "RecordCipher.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Takes data by value and transforms the copy in place with a freshly keyed cipher. OFB is
// symmetric, so the same call both encrypts and decrypts.
std::vector<std::uint8_t> Crypt(std::string_view passphrase, std::vector<std::uint8_t> data) {
    TRecordCipher cipher;
    EXPECT_TRUE(InitRecordCipher(passphrase, cipher));
    EXPECT_TRUE(CryptBuffer(data.data(), data.data(), data.size(), cipher));
    return data;
}

} // namespace

TEST(RecordCipher, AesBlockMatchesFips197Example) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    std::uint8_t out[16] = {};
    ASSERT_TRUE(Aes256EncryptBlock(key.data(), plain.data(), out));
    EXPECT_EQ(ToHex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(RecordCipher, OfbMatchesSp80038aVectors) {
    const auto key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
    auto data = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    TRecordCipher cipher;
    // The key and IV are given directly here, which skips the passphrase derivation.
    ASSERT_TRUE(InitRecordCipherKeyIv(key.data(), iv.data(), cipher));
    ASSERT_TRUE(CryptBuffer(data.data(), data.data(), data.size(), cipher));
    EXPECT_EQ(ToHex(data), "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
                           "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484");
}

// Computed independently: sha512sum of the passphrase's UTF-8 bytes, the first 32 hex characters
// as key and the next 16 as IV (as ASCII), then `openssl enc -aes-256-ofb -K … -iv …`.
TEST(RecordCipher, PassphraseKeyIsAsciiHexOfSha512) {
    // The passphrase contains multi-byte UTF-8 characters, so the digest is checked over its
    // bytes.
    const std::string passphrase = "Quillmere sample \xE2\x80\x94 p\xC3\xA4ssphrase";
    std::string digest;
    ASSERT_TRUE(Sha512HexDigest(passphrase, digest));
    EXPECT_EQ(digest, "2ae8edcf6cba7497e44f945b1a02c97013d4110ab31257fafbcfd604961e7730"
                      "aa2c24463b0acc39b98a52d1e03956553d1c682de606f78226d374ecb833f2a8");
    const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789.";
    const auto out = Crypt(passphrase, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(ToHex(out), "f65d3dea1d2a1e45a69ea73805818db8030f6383496ca9ac87eda80325d1f942"
                          "f954b8dc1b2bc9c7fdfcca9adef7a7c295168a93e7625ff8");
    // Decrypting with a fresh key setup gives the text back.
    const auto back = Crypt(passphrase, out);
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

// A 772-byte buffer is transformed whole and then in pieces of 5, 0, 11 and 756 bytes, which add
// up to 772. Matching output shows the cipher keeps its place in the stream between calls, even
// when a call ends in the middle of a block.
TEST(RecordCipher, ConsecutiveCallsContinueOneStream) {
    std::vector<std::uint8_t> plain(772);
    std::iota(plain.begin(), plain.end(), std::uint8_t{7});
    const auto whole = Crypt("continuity", plain);

    TRecordCipher cipher;
    ASSERT_TRUE(InitRecordCipher("continuity", cipher));
    std::vector<std::uint8_t> parts = plain;
    std::size_t at = 0;
    for (std::size_t length : {std::size_t{5}, std::size_t{0}, std::size_t{11}, std::size_t{756}}) {
        ASSERT_TRUE(CryptBuffer(parts.data() + at, parts.data() + at, length, cipher));
        at += length;
    }
    EXPECT_EQ(parts, whole);

    // A zero-length call leaves the output alone.
    std::uint8_t untouched[4] = {1, 2, 3, 4};
    ASSERT_TRUE(CryptBuffer(untouched, untouched, 0, cipher));
    EXPECT_EQ(ToHex(untouched, 4), "01020304");
}

// Both an unkeyed cipher and a wiped cipher must refuse to transform data.
TEST(RecordCipher, UnkeyedOrWipedContextRefusesToCrypt) {
    TRecordCipher cipher;
    std::uint8_t byte = 0;
    EXPECT_FALSE(CryptBuffer(&byte, &byte, 1, cipher));
    ASSERT_TRUE(InitRecordCipher("x", cipher));
    WipeRecordCipher(cipher);
    EXPECT_FALSE(CryptBuffer(&byte, &byte, 1, cipher));
}

TEST(RecordCipher, HexDigestsAreLowercase) {
    std::string hex;
    ASSERT_TRUE(Sha256HexDigest("abc", hex));
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // MD5 yields 32 hex characters; the empty string still gets a full SHA-512 digest.
    ASSERT_TRUE(Md5HexDigest("0000ABCD", hex));
    EXPECT_EQ(hex.size(), 32u);
    ASSERT_TRUE(Sha512HexDigest("", hex));
    EXPECT_EQ(hex.substr(0, 16), "cf83e1357eefb8bd");
}
