// Signing a typical Bitget futures place-order for REST: the order body built
// (about ten fields, on the contract's grid) and written as compact JSON, then
// Base64 HMAC-SHA256 over timestamp + "POST" + path + body. The baseline of
// the same run is a bare OpenSSL HMAC-SHA256 (with Base64) of the finished
// text; the whole path should stay within about 2x of it.
#include "common/services/bitget/order/bitget_order_rest.h"
#include "common/services/bitget/order/futures_adapter.h"
#include "common/services/bitget_service.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

namespace {

const SecretText kSecret(QStringLiteral("6f1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9"));
const QString kTimestamp = QStringLiteral("1700000002000");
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
    return BitgetSymbolMeta::fromRow({{"price_place", 1}, {"extra", QVariantMap{{"sizeMultiplier", "0.001"}, {"minTradeNum", "0.001"}}}},
                                     true);
}

QByteArray bareHmacBase64(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest,
         &length);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64();
}

QByteArray body()
{
    const OrderRequest order = typicalOrder();
    return BitgetOrderRest::compactJson(
        BitgetFuturesAdapter::buildPlacement(order, contract(), *order.clientOrderId()).body);
}

QByteArray signedText()
{
    return (kTimestamp + QStringLiteral("POST") + kPath).toUtf8() + body();
}

double bareHmacNanoseconds()
{
    const QByteArray key = kSecret.reveal().toUtf8();
    const QByteArray text = signedText();
    constexpr int rounds = 50000;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(bareHmacBase64(key, text));
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / rounds;
}

void BM_BareHmac(benchmark::State &state)
{
    const QByteArray key = kSecret.reveal().toUtf8();
    const QByteArray text = signedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareHmacBase64(key, text));
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: build the body, write it and sign it; vs_bare_hmac is the ratio
// to the baseline measured just before.
void BM_SignPlaceOrder(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    const std::optional<BitgetSymbolMeta> meta = contract();
    const double baselineNs = bareHmacNanoseconds();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const QByteArray json =
            BitgetOrderRest::compactJson(BitgetFuturesAdapter::buildPlacement(order, meta, *order.clientOrderId()).body);
        benchmark::DoNotOptimize(
            BitGetService::signRequest(QString::fromUtf8(json), QStringLiteral("POST"), kPath, kSecret, kTimestamp));
    }
    const double elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    state.counters["vs_bare_hmac"] = elapsedNs / static_cast<double>(state.iterations()) / baselineNs;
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
