// Signing a typical Bybit futures order for REST: the order map written as
// compact JSON (ten fields in Bybit's order), then HMAC-SHA256 with hex over
// timestamp + key + "5000" + body. The baseline of the same run is a bare
// OpenSSL HMAC-SHA256 (with hex) of the finished text; the whole path should
// stay within about 2x of it.
#include "bench/signing_bench_support.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const SecretText kKey(QStringLiteral("XXXXXXXXXXXXXXXXXX"));
const SecretText kSecret(QStringLiteral("YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY"));
const QString kTimestamp = QStringLiteral("1700000002000");

OrderRequest typicalOrder()
{
    return OrderRequest({.platform = QStringLiteral("ByBit"),
                         .symbol = QStringLiteral("BTCUSDT"),
                         .marketType = OrderMarketType::futures,
                         .side = OrderSide::buy,
                         .type = OrderTypeKind::limit,
                         .quantity = 0.029,
                         .price = 65000.5,
                         .timeInForce = QStringLiteral("GTC"),
                         .reduceOnly = false,
                         .clientOrderId = QStringLiteral("ByBit-1700000002000-4711"),
                         .mode = QStringLiteral("USDT"),
                         .extra = {{"positionSide", "LONG"}}});
}

QByteArray signedText()
{
    return (kTimestamp + kKey.reveal() + QStringLiteral("5000")).toUtf8()
           + BybitFuturesAdapter::buildOrderJson(typicalOrder());
}

void BM_BareHmac(benchmark::State &state)
{
    SigningBench::runBareHmac(state, kSecret.reveal().toUtf8(), signedText(), SigningBench::Digest::hex);
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: write the order JSON and sign it; vs_bare_hmac is the ratio to
// the baseline measured around it.
void BM_SignRestOrder(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    const auto baselineNs = [&] {
        return SigningBench::bareHmacNanoseconds(kSecret.reveal().toUtf8(), signedText(), SigningBench::Digest::hex);
    };
    SigningBench::runAgainstBareHmac(state, baselineNs, [&] {
        const QByteArray body = BybitFuturesAdapter::buildOrderJson(order);
        benchmark::DoNotOptimize(ByBitService::signRequest(kKey, QString::fromUtf8(body), kSecret, kTimestamp));
    });
}
BENCHMARK(BM_SignRestOrder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
