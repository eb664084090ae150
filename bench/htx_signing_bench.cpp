// Preparing a typical HTX futures order post: the order body written as
// compact JSON (the bytes QJsonDocument would write), the four signature
// pairs sorted and query-encoded, and the version 2 signature (Base64
// HMAC-SHA256 over "POST\n<host>\n<path>\n<query>"), through the same
// calls the futures adapter and the service make. The baseline of the same
// run is a bare OpenSSL HMAC-SHA256 (with Base64) of the finished prehash
// text; the whole path should stay within about 2x of it.
#include "bench/signing_bench_support.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/orders/htx_futures_order_rules.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const SecretText kKey(QStringLiteral("e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx"));
const SecretText kSecret(QStringLiteral("b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx"));
const QString kHost = QStringLiteral("api.hbdm.com");
const QString kPath = QStringLiteral("/linear-swap-api/v1/swap_cross_order");

OrderRequest typicalOrder()
{
    return OrderRequest({.platform = QStringLiteral("HTX"),
                         .symbol = QStringLiteral("BTCUSDT"),
                         .marketType = OrderMarketType::futures,
                         .side = OrderSide::buy,
                         .type = OrderTypeKind::limit,
                         .quantity = 0.029,
                         .price = 65000.5,
                         .clientOrderId = QStringLiteral("1734451200123")});
}

const HtxFuturesOrderRules::ContractMeta kMeta{0.001, 0.1};

// Body, pairs and signature of one post, as the futures adapter builds them
// and the service signs and writes them.
HtxService::SignedRequest preparePost(const OrderRequest &order)
{
    const HtxFuturesOrderRules::Body built = HtxFuturesOrderRules::buildRestBody(order, QStringLiteral("BTC-USDT"),
                                                                                 kMeta, 29,
                                                                                 QStringLiteral("1734451200123"), 10);
    return HtxService::prepareSigned(QStringLiteral("POST"), kKey, kSecret, kHost, kPath, {}, built.body);
}

QByteArray prehash()
{
    return (QStringLiteral("POST\n") + kHost + QLatin1Char('\n') + kPath + QLatin1Char('\n')
            + HtxService::encodedSortedQuery(HtxService::signatureParams(kKey)))
        .toUtf8();
}

void BM_BareHmac(benchmark::State &state)
{
    SigningBench::runBareHmac(state, kSecret.reveal().toUtf8(), prehash(), SigningBench::Digest::base64);
}
BENCHMARK(BM_BareHmac)->Unit(benchmark::kMicrosecond);

// Per call: body, sorted pairs and signature; vs_bare_hmac is the ratio to
// the baseline measured around it.
void BM_PrepareFuturesPost(benchmark::State &state)
{
    const OrderRequest order = typicalOrder();
    const auto baselineNs = [&] {
        return SigningBench::bareHmacNanoseconds(kSecret.reveal().toUtf8(), prehash(), SigningBench::Digest::base64);
    };
    SigningBench::runAgainstBareHmac(state, baselineNs, [&] { benchmark::DoNotOptimize(preparePost(order)); });
}
BENCHMARK(BM_PrepareFuturesPost)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
