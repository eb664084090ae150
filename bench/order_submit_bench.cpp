// Submit path cost: OrderService::submitOrder through an adapter that accepts
// every order at once, so only validation, quantity normalisation, routing and
// strategy attribution are measured. The direct adapter call is the baseline.
#include "core/orders/service/order_service.h"
#include "framework/service_locator.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

class NoOpAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override { return QStringLiteral("OKX"); }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest) override
    {
        co_return OrderResult::ok(QStringLiteral("OKX"), QVariantMap{{QStringLiteral("orderId"), 1}});
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap, TradePlatformService &) override
    {
        co_return QVariantMap{};
    }
};

OrderAccount okxAccount()
{
    OrderAccount account;
    account.platform = QStringLiteral("OKX");
    account.accountKey = QStringLiteral("OKX:id:1");
    account.apiKey = SecretText(QStringLiteral("key"));
    return account;
}

OrderRequest spotQuoteOrder()
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("okx");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::spot;
    fields.quantity = 100;
    fields.quantityUnit = OrderQuantityUnit::quote;
    fields.referencePrice = 27000.0;
    fields.clientOrderId = QStringLiteral("bench-1");
    fields.extra = {{QStringLiteral("mountId"), QStringLiteral("mount-1")}};
    return OrderRequest(fields);
}

OrderRequest futuresOrderWithRules()
{
    OrderRequest::Fields fields = spotQuoteOrder().fields();
    fields.marketType = OrderMarketType::futures;
    fields.extra.insert(QStringLiteral("symbolMeta"),
                        QVariantMap{{QStringLiteral("base_asset"), QStringLiteral("BTC")},
                                    {QStringLiteral("quote_asset"), QStringLiteral("USDT")}});
    return OrderRequest(fields);
}

// The adapter never suspends, so each submission completes inside the call.
QCoro::Task<> submitThroughService(OrderService &service, OrderAccount account, OrderRequest request, bool *done)
{
    auto submission = service.submitOrder(std::move(account), std::move(request));
    const OrderResult result = co_await std::move(submission);
    benchmark::DoNotOptimize(result.success);
    *done = true;
}

QCoro::Task<> submitThroughAdapter(OrderPlatformAdapter &adapter, OrderAccount account, OrderRequest request,
                                   bool *done)
{
    auto submission = adapter.submitOrder(std::move(account), std::move(request));
    const OrderResult result = co_await std::move(submission);
    benchmark::DoNotOptimize(result.success);
    *done = true;
}

void expectDone(bool done)
{
    if (!done)
        std::abort();
}

// The baseline of the same run: nanoseconds per direct adapter call.
double directAdapterNanoseconds(const OrderAccount &account, const OrderRequest &request)
{
    NoOpAdapter adapter;
    constexpr int rounds = 20000;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        bool done = false;
        auto task = submitThroughAdapter(adapter, account, request, &done);
        expectDone(done);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / rounds;
}

void BM_AdapterDirect(benchmark::State &state)
{
    NoOpAdapter adapter;
    const OrderAccount account = okxAccount();
    const OrderRequest request = spotQuoteOrder();
    for (auto _ : state) {
        bool done = false;
        auto task = submitThroughAdapter(adapter, account, request, &done);
        expectDone(done);
    }
}
BENCHMARK(BM_AdapterDirect)->Unit(benchmark::kMicrosecond);

void BM_SubmitOrder(benchmark::State &state, OrderRequest (*makeRequest)())
{
    OrderService service;
    service.registerAdapter(std::make_shared<NoOpAdapter>(), OrderMarketType::spot);
    service.registerAdapter(std::make_shared<NoOpAdapter>(), OrderMarketType::futures);
    service.setFuturesQuantityValidator(
        [](const FuturesQuantityCheckInput &) { return FuturesQuantityValidationResult{}; });
    const OrderAccount account = okxAccount();
    const OrderRequest request = makeRequest();
    const double baselineNs = directAdapterNanoseconds(account, request);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bool done = false;
        auto task = submitThroughService(service, account, request, &done);
        expectDone(done);
    }
    const double elapsedNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    // How many direct adapter calls one submission through the service costs.
    state.counters["vs_adapter"] = elapsedNs / static_cast<double>(state.iterations()) / baselineNs;
}
BENCHMARK_CAPTURE(BM_SubmitOrder, spot_quote, spotQuoteOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SubmitOrder, futures_checked, futuresOrderWithRules)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
