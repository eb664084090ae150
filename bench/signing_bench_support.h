#pragma once

// The baseline every signing benchmark is measured against in the same run:
// a bare OpenSSL HMAC-SHA256 of finished bytes, written as hex or Base64,
// nothing else. A signing path reports "vs_bare_hmac", how many times that
// baseline one call of it costs.
#include <QByteArray>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

namespace SigningBench {

enum class Digest { hex, base64 };

inline QByteArray bareHmac(const QByteArray &key, const QByteArray &message, Digest digestText)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest,
         &length);
    const QByteArray raw(reinterpret_cast<const char *>(digest), static_cast<int>(length));
    return digestText == Digest::hex ? raw.toHex() : raw.toBase64();
}

// Nanoseconds per bare HMAC, over 50,000 rounds.
inline double bareHmacNanoseconds(const QByteArray &key, const QByteArray &message, Digest digestText)
{
    constexpr int rounds = 50000;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(bareHmac(key, message, digestText));
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / rounds;
}

// The baseline as a benchmark of its own.
inline void runBareHmac(benchmark::State &state, const QByteArray &key, const QByteArray &message, Digest digestText)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareHmac(key, message, digestText));
}

// Runs one signing step per iteration and reports its ratio to the baseline
// (`baselineNs()`, nanoseconds per bare HMAC) measured just before and just
// after the run: their mean, so a change of machine load while the step runs
// weighs on both sides of the ratio.
template <typename Baseline, typename Step>
void runAgainstBareHmac(benchmark::State &state, Baseline baselineNs, Step step)
{
    const double before = baselineNs();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        step();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double elapsedNs = std::chrono::duration<double, std::nano>(elapsed).count();
    const double baseline = (before + baselineNs()) / 2;
    state.counters["vs_bare_hmac"] = elapsedNs / static_cast<double>(state.iterations()) / baseline;
}

// runAgainstBareHmac for a step that returns its signature: checked once to
// be the bare HMAC of the same key and message (the benchmark fails when it
// signs other bytes), then timed against that HMAC.
template <typename Sign>
void runSigningAgainstBareHmac(benchmark::State &state, const QByteArray &key, const QByteArray &message,
                               Digest digestText, Sign sign)
{
    if (sign().toLatin1() != bareHmac(key, message, digestText)) {
        state.SkipWithError("the signed bytes differ from the baseline's");
        return;
    }
    runAgainstBareHmac(
        state, [&] { return bareHmacNanoseconds(key, message, digestText); },
        [&] { benchmark::DoNotOptimize(sign()); });
}

} // namespace SigningBench
