// Signing a typical Binance futures order of twelve parameters: the sorted
// query (percent-encoded for REST, checked raw text for the order socket),
// its HMAC-SHA256 and hex. The baseline of the same run is a bare OpenSSL
// HMAC-SHA256 (with hex) of the finished query text; the whole path should
// stay within about 2x of it.
#include "bench/signing_bench_support.h"
#include "exchanges/binance/signing/binance_signing.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const SecretText kSecret(QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j"));

QMap<QString, QString> restOrder()
{
    return {{"symbol", "BTCUSDT"},
            {"side", "BUY"},
            {"type", "LIMIT"},
            {"quantity", "0.029"},
            {"price", "65000.5"},
            {"timeInForce", "GTC"},
            {"newClientOrderId", "web_Ab12cd34ef"},
            {"positionSide", "BOTH"},
            {"workingType", "CONTRACT_PRICE"},
            {"reduceOnly", "true"},
            {"timestamp", "1700000002000"},
            {"recvWindow", "60000"}};
}

QVariantMap socketOrder()
{
    return {{"apiKey", "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A"},
            {"symbol", "BTCUSDT"},
            {"side", "BUY"},
            {"type", "LIMIT"},
            {"quantity", "0.029"},
            {"price", "65000.5"},
            {"timeInForce", "GTC"},
            {"newClientOrderId", "web_Ab12cd34ef"},
            {"positionSide", "BOTH"},
            {"reduceOnly", true},
            {"timestamp", qint64(1700000002000)},
            {"recvWindow", 60000}};
}

double bareHmacNanoseconds(const QByteArray &query)
{
    const QByteArray key = kSecret.reveal().toUtf8();
    return SigningBench::bareHmacNanoseconds(key, query, SigningBench::Digest::hex);
}

void BM_BareHmac(benchmark::State &state)
{
    const QByteArray key = kSecret.reveal().toUtf8();
    const QByteArray query = BinanceSigning::sortedQuery(restOrder()).toUtf8();
    SigningBench::runBareHmac(state, key, query, SigningBench::Digest::hex);
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: sort, encode, sign, join; vs_bare_hmac is the ratio to the
// baseline measured around it.
void BM_SignRestOrder(benchmark::State &state)
{
    const QMap<QString, QString> params = restOrder();
    const auto baselineNs = [&] { return bareHmacNanoseconds(BinanceSigning::sortedQuery(params).toUtf8()); };
    SigningBench::runAgainstBareHmac(state, baselineNs, [&] {
        const QString query = BinanceSigning::sortedQuery(params);
        benchmark::DoNotOptimize(query + QStringLiteral("&signature=") + BinanceSigning::sign(query, kSecret));
    });
}
BENCHMARK(BM_SignRestOrder)->Unit(benchmark::kMicrosecond);

void BM_SignSocketOrder(benchmark::State &state)
{
    const QVariantMap params = socketOrder();
    const auto baselineNs = [&] { return bareHmacNanoseconds(BinanceSigning::wsSortedQuery(params).toUtf8()); };
    SigningBench::runAgainstBareHmac(state, baselineNs,
                                     [&] { benchmark::DoNotOptimize(BinanceSigning::wsSignature(params, kSecret)); });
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
