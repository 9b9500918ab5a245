// CryptBuffer on 1 MiB buffers next to OpenSSL's own AES-256-OFB in the same run.
#include "RecordCipher.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// 1 << 20 is 1,048,576 bytes. Both benchmarks work on the same size of buffer, in place, so their
// bytes-per-second figures can be set side by side.
constexpr std::size_t BufferSize = 1 << 20;

void BM_CryptBuffer(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(BufferSize, 0x5A);
    TRecordCipher cipher;
    // When the key setup fails, the run is reported as an error and the timed loop below runs no
    // iterations.
    if (!InitRecordCipher("benchmark passphrase", cipher)) state.SkipWithError("key setup failed");
    for (auto _ : state) {
        (void)CryptBuffer(buffer.data(), buffer.data(), buffer.size(), cipher);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Reported throughput is iterations times 1 MiB. Ten iterations, for example, count as
    // 10,485,760 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BufferSize));
}
BENCHMARK(BM_CryptBuffer);

void BM_RawOpenSslAes256Ofb(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(BufferSize, 0x5A);
    // The key and IV are fixed so that both runs do the same amount of work. The timing does not
    // depend on their values.
    unsigned char key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ofb(), nullptr, key, iv);
    for (auto _ : state) {
        int n = 0;
        // The context is set up once, outside the loop, so each iteration goes on with the OFB
        // keystream where the previous one stopped.
        EVP_EncryptUpdate(ctx, buffer.data(), &n, buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BufferSize));
}
BENCHMARK(BM_RawOpenSslAes256Ofb);

} // namespace
