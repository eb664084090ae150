// Signing a typical OKX swap order for REST as the order adapter does it:
// the argument object written as compact JSON bytes in OKX's field order
// (about a dozen fields, attached take-profit/stop-loss included), the
// request's timestamp written, then HMAC-SHA256 and Base64 over timestamp +
// "POST" + path + body. The baseline of the same run is a bare OpenSSL
// HMAC-SHA256 (with Base64) of the finished prehash text; the whole path
// should stay within about 2x of it.
#include "bench/signing_bench_support.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const SecretText kSecret(QStringLiteral("okx-secret-CB1A3FDB27F64D6A"));
constexpr qint64 kNowMs = 1'709'622'489'012;
const QString kTimestamp = QStringLiteral("2024-03-05T07:08:09.012Z");
const QString kPath = QStringLiteral("/api/v5/trade/order");
const QString kRequestId = QStringLiteral("OKX-1709622489012-4711");

OrderRequest typicalOrder()
{
    return OrderRequest({.platform = QStringLiteral("OKX"),
                         .symbol = QStringLiteral("BTC-USDT-SWAP"),
                         .marketType = OrderMarketType::futures,
                         .side = OrderSide::buy,
                         .type = OrderTypeKind::limit,
                         .quantity = 12,
                         .price = 65000.2,
                         .reduceOnly = false,
                         .clientOrderId = QStringLiteral("lm_1709622489012_7"),
                         .extra = {{"positionSide", "LONG"},
                                   {"okxFormattedSz", "12"},
                                   {"okxFormattedPx", "65000.2"},
                                   {"okxTickSz", 0.1},
                                   {"tp_trigger_price", 70000},
                                   {"sl_trigger_price", 60000}}});
}

QByteArray body(const OrderRequest &order)
{
    return OkxFuturesAdapter::buildOrderArgs(order, kRequestId);
}

QByteArray prehash()
{
    return (kTimestamp + QStringLiteral("POST") + kPath).toUtf8() + body(typicalOrder());
}

void BM_BareHmac(benchmark::State &state)
{
    SigningBench::runBareHmac(state, kSecret.reveal().toUtf8(), prehash(), SigningBench::Digest::base64);
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: write the order body, the timestamp and the signature; the
// signature is checked once against the baseline's, so both sign the same
// bytes. vs_bare_hmac is the ratio to the baseline measured around it.
void BM_SignSwapOrder(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    const auto sign = [&order] {
        return OkxService::signRequest(body(order), QStringLiteral("POST"), kPath, kSecret,
                                       OkxService::okxTimestamp(kNowMs));
    };
    SigningBench::runSigningAgainstBareHmac(state, kSecret.reveal().toUtf8(), prehash(), SigningBench::Digest::base64,
                                            sign);
}
BENCHMARK(BM_SignSwapOrder)->Unit(benchmark::kMicrosecond);

// The parts apart, to see where the time goes.
void BM_WriteSwapOrderBody(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    for (auto _ : state)
        benchmark::DoNotOptimize(body(order));
}
BENCHMARK(BM_WriteSwapOrderBody)->Unit(benchmark::kMicrosecond);

void BM_WriteTimestamp(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OkxService::okxTimestamp(kNowMs));
}
BENCHMARK(BM_WriteTimestamp)->Unit(benchmark::kMicrosecond);

void BM_SignPrehash(benchmark::State &state)
{
    const QByteArray written = body(typicalOrder());
    for (auto _ : state)
        benchmark::DoNotOptimize(OkxService::signRequest(written, QStringLiteral("POST"), kPath, kSecret, kTimestamp));
}
BENCHMARK(BM_SignPrehash)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
