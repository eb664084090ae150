#include "core/i18n/translation.h"
#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/task_runner.h"

#include <QDebug>
#include <gtest/gtest.h>

#include <cmath>

namespace {

OrderRequest limitBuy()
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("Binance");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.type = OrderTypeKind::limit;
    fields.quantity = 0.5;
    fields.price = 27000.0;
    fields.timeInForce = QStringLiteral("GTC");
    fields.reduceOnly = false;
    return OrderRequest(fields);
}

TEST(OrderRequestTest, CopyWithReplacesOnlyGivenFields)
{
    const OrderRequest original = limitBuy();
    OrderRequest::Changes changes;
    changes.quantity = std::nan("");
    changes.symbol = QStringLiteral("ETHUSDT");
    const OrderRequest copy = original.copyWith(changes);

    EXPECT_TRUE(std::isnan(copy.quantity()));
    EXPECT_EQ(copy.symbol(), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(copy.price(), 27000.0); // not given: kept, it cannot be cleared
    EXPECT_EQ(copy.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(copy.marketType(), OrderMarketType::futures);
    EXPECT_EQ(original.symbol(), QStringLiteral("BTCUSDT"));
}

TEST(OrderRequestTest, ReduceOnlyCountsOnlyWhenTrue)
{
    OrderRequest::Fields fields = limitBuy().fields();
    fields.reduceOnly = std::nullopt;
    EXPECT_FALSE(OrderRequest(fields).isReduceOnly());
    fields.reduceOnly = false;
    EXPECT_FALSE(OrderRequest(fields).isReduceOnly());
    fields.reduceOnly = true;
    EXPECT_TRUE(OrderRequest(fields).isReduceOnly());
}

TEST(OrderModelTest, EnumerationTexts)
{
    EXPECT_EQ(enumText(OrderSide::buy), QStringLiteral("OrderSide.buy"));
    EXPECT_EQ(enumText(OrderMarketType::futures), QStringLiteral("OrderMarketType.futures"));
    EXPECT_EQ(enumText(OrderTypeKind::limitStopLoss), QStringLiteral("OrderTypeKind.limitStopLoss"));
    EXPECT_EQ(enumName(OrderQuantityUnit::quote), QStringLiteral("quote"));
    EXPECT_EQ(enumName(OrderServiceRuntimeEventKind::positionUpdate), QStringLiteral("positionUpdate"));
}

TEST(OrderModelTest, ResultsCarryTheirCode)
{
    const OrderResult failure = OrderResult::fail(QStringLiteral("no"), QStringLiteral("OKX"),
                                                  QStringLiteral("adapter-missing"));
    EXPECT_FALSE(failure.success);
    EXPECT_EQ(failure.requestId, QStringLiteral("adapter-missing"));
    EXPECT_EQ(failure.code(), QStringLiteral("adapter-missing"));
    const OrderResult success = OrderResult::ok(QStringLiteral("OKX"), QVariantMap{}, QStringLiteral("77"));
    EXPECT_TRUE(success.success);
    EXPECT_EQ(success.requestId, QStringLiteral("77"));
    EXPECT_EQ(success.code(), QString());
}

TEST(OrderAccountTest, CredentialsAreTrimmedAndNeverPrintedInClear)
{
    const QVariantMap map{{QStringLiteral("platform"), QStringLiteral(" OKX ")},
                          {QStringLiteral("apiKey"), QStringLiteral(" AK-visible-key ")},
                          {QStringLiteral("apiSecret"), QStringLiteral("S3cr3t-value")},
                          {QStringLiteral("apiPassphrase"), QStringLiteral("pass-phrase")}};
    const OrderAccount account = OrderAccount::fromAccountMap(map, QStringLiteral("OKX:id:1"));
    EXPECT_EQ(account.platform, QStringLiteral("OKX"));
    EXPECT_EQ(account.apiKey.reveal(), QStringLiteral("AK-visible-key"));
    EXPECT_TRUE(OrderAccount::fromAccountMap({}, QString()).apiSecret.isEmpty());

    QString printed;
    QDebug(&printed) << account << account.apiSecret << account.credentials().apiPassphrase;
    printed += account.toDebugString();
    for (const char *secret : {"AK-visible-key", "S3cr3t-value", "pass-phrase"})
        EXPECT_FALSE(printed.contains(QLatin1String(secret))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("<redacted>")));
    EXPECT_TRUE(printed.contains(QStringLiteral("OKX:id:1")));
}

class NamedExchange : public TradePlatformService {
public:
    explicit NamedExchange(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }

private:
    QString m_name;
};

class TradePlatformRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        for (const char *name : {"Binance", "ByBit", "OKX", "Bitget", "HTX"}) {
            const QString display = QString::fromLatin1(name);
            ServiceLocator::instance().put<TradePlatformService>(std::make_unique<NamedExchange>(display),
                                                                 {.tag = display});
        }
    }
    void TearDown() override { ServiceLocator::instance().reset(); }
};

TEST_F(TradePlatformRouterTest, ExactDisplayNamesOnly)
{
    for (const char *name : {"Binance", "ByBit", "OKX", "Bitget", "HTX"})
        EXPECT_EQ(TradePlatformRouter::getService(QString::fromLatin1(name)).displayName(), QLatin1String(name));
    try {
        TradePlatformRouter::getService(QStringLiteral("BYBIT"));
        FAIL() << "BYBIT must not resolve";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported platform: BYBIT"));
    }
}

TEST_F(TradePlatformRouterTest, OperationsAnExchangeLacksFailWhenAwaited)
{
    TradePlatformService &service = TradePlatformRouter::getService(QStringLiteral("OKX"));
    auto fetch = service.fetchFuturesPositions(ApiCredentials{});
    try {
        testing_support::runTask(std::move(fetch));
        FAIL() << "expected a failure";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("OKX does not support fetchFuturesPositions"));
    }
}

TEST(OrderPlatformAdapterTest, DefaultPreloadWarmsTheConnectionUp)
{
    FakeOrderAdapter adapter(QStringLiteral("OKX"));
    OrderPlatformAdapter &base = adapter;
    auto warmup = base.warmupConnection(OrderAccount{}, OrderMarketType::spot);
    EXPECT_EQ(testing_support::runTask(std::move(warmup)), QStringLiteral("order_ws_OKX_spot"));
    auto preload = base.preloadOrderContext(OrderAccount{}, 10.0, OrderMarketType::futures, QStringLiteral("BTCUSDT"));
    testing_support::runTask(std::move(preload));
}

} // namespace
