// Signing a typical Bitget futures place-order for REST: the order body built
// (about ten fields, on the contract's grid) and written as compact JSON, then
// Base64 HMAC-SHA256 over timestamp + "POST" + path + body. The baseline of
// the same run is a bare OpenSSL HMAC-SHA256 (with Base64) of the finished
// text; the whole path should stay within about 2x of it.
#include "bench/signing_bench_support.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/orders/bitget_futures_adapter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const SecretText kSecret(QStringLiteral("6f1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9"));
constexpr qint64 kNowMs = 1'700'000'002'000;
const QString kTimestamp = QString::number(kNowMs);
const QString kPath = QStringLiteral("/api/v2/mix/order/place-order");

OrderRequest typicalOrder()
{
    return OrderRequest({.platform = QStringLiteral("Bitget"),
                         .symbol = QStringLiteral("BTCUSDT"),
                         .marketType = OrderMarketType::futures,
                         .side = OrderSide::buy,
                         .type = OrderTypeKind::limit,
                         .quantity = 0.0159,
                         .price = 65000.57,
                         .timeInForce = QStringLiteral("GTC"),
                         .reduceOnly = false,
                         .clientOrderId = QStringLiteral("bg_1700000002000_4711"),
                         .mode = QStringLiteral("USDT-FUTURES"),
                         .extra = {}});
}

std::optional<BitgetSymbolMeta> contract()
{
    return BitgetSymbolMeta::fromRow({{"price_place", 1},
                                      {"extra", QVariantMap{{"sizeMultiplier", "0.001"}, {"minTradeNum", "0.001"}}}},
                                     true);
}

QByteArray body()
{
    const OrderRequest order = typicalOrder();
    return BitgetFuturesAdapter::buildPlacement(order, contract(), *order.clientOrderId()).body;
}

QByteArray signedText()
{
    return (kTimestamp + QStringLiteral("POST") + kPath).toUtf8() + body();
}

void BM_BareHmac(benchmark::State &state)
{
    SigningBench::runBareHmac(state, kSecret.reveal().toUtf8(), signedText(), SigningBench::Digest::base64);
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: build the body, write it, write the timestamp and sign them, as
// the futures adapter and the service do; the signature is checked once
// against the baseline's, so both sign the same bytes. vs_bare_hmac is the
// ratio to the baseline measured around it.
void BM_SignPlaceOrder(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    const std::optional<BitgetSymbolMeta> meta = contract();
    const auto sign = [&] {
        const QByteArray json = BitgetFuturesAdapter::buildPlacement(order, meta, *order.clientOrderId()).body;
        return BitGetService::signRequest(json, QStringLiteral("POST"), kPath, kSecret, QString::number(kNowMs));
    };
    SigningBench::runSigningAgainstBareHmac(state, kSecret.reveal().toUtf8(), signedText(),
                                            SigningBench::Digest::base64, sign);
}
BENCHMARK(BM_SignPlaceOrder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
