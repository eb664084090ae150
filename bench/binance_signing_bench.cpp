// Signing a typical Binance futures order of twelve parameters: the sorted
// query (percent-encoded for REST, checked raw text for the order socket),
// its HMAC-SHA256 and hex. The baseline of the same run is a bare OpenSSL
// HMAC-SHA256 (with hex) of the finished query text; the whole path should
// stay within about 2x of it.
#include "common/services/binance/binance_signing.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

namespace {

const SecretText kSecret(QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j"));

QMap<QString, QString> restOrder()
{
    return {{"symbol", "BTCUSDT"},        {"side", "BUY"},          {"type", "LIMIT"},
            {"quantity", "0.029"},        {"price", "65000.5"},     {"timeInForce", "GTC"},
            {"newClientOrderId", "web_Ab12cd34ef"}, {"positionSide", "BOTH"}, {"workingType", "CONTRACT_PRICE"},
            {"reduceOnly", "true"},       {"timestamp", "1700000002000"}, {"recvWindow", "60000"}};
}

QVariantMap socketOrder()
{
    return {{"apiKey", "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A"},
            {"symbol", "BTCUSDT"},     {"side", "BUY"},        {"type", "LIMIT"},
            {"quantity", "0.029"},     {"price", "65000.5"},   {"timeInForce", "GTC"},
            {"newClientOrderId", "web_Ab12cd34ef"}, {"positionSide", "BOTH"}, {"reduceOnly", true},
            {"timestamp", qint64(1700000002000)},   {"recvWindow", 60000}};
}

// HMAC-SHA256 and hex of finished bytes, nothing else.
QByteArray bareHmacHex(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest,
         &length);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex();
}

double bareHmacNanoseconds(const QByteArray &query)
{
    const QByteArray key = kSecret.reveal().toUtf8();
    constexpr int rounds = 50000;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(bareHmacHex(key, query));
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / rounds;
}

void BM_BareHmac(benchmark::State &state)
{
    const QByteArray key = kSecret.reveal().toUtf8();
    const QByteArray query = BinanceSigning::sortedQuery(restOrder()).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareHmacHex(key, query));
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: sort, encode, sign, join; vs_bare_hmac is the ratio to the
// baseline measured just before.
void BM_SignRestOrder(benchmark::State &state)
{
    const QMap<QString, QString> params = restOrder();
    const double baselineNs = bareHmacNanoseconds(BinanceSigning::sortedQuery(params).toUtf8());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const QString query = BinanceSigning::sortedQuery(params);
        benchmark::DoNotOptimize(query + QStringLiteral("&signature=") + BinanceSigning::sign(query, kSecret));
    }
    const double elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    state.counters["vs_bare_hmac"] = elapsedNs / static_cast<double>(state.iterations()) / baselineNs;
}
BENCHMARK(BM_SignRestOrder)->Unit(benchmark::kMicrosecond);

void BM_SignSocketOrder(benchmark::State &state)
{
    const QVariantMap params = socketOrder();
    const double baselineNs = bareHmacNanoseconds(BinanceSigning::wsSortedQuery(params).toUtf8());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(BinanceSigning::wsSignature(params, kSecret));
    const double elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    state.counters["vs_bare_hmac"] = elapsedNs / static_cast<double>(state.iterations()) / baselineNs;
}
BENCHMARK(BM_SignSocketOrder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
