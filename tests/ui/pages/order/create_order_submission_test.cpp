#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "framework/service_locator.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/task_runner.h"
#include "ui/pages/order/create_order_controller.h"

#include <QCoroTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Records what the window sends and answers after a short pause, so that a
// second click can land while the first order is on its way.
class SlowAdapter final : public OrderPlatformAdapter {
public:
    explicit SlowAdapter(QString platform) : m_platform(std::move(platform)) {}
    QString platform() const override { return m_platform; }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return reply ? reply(request) : OrderResult::ok(m_platform, QVariantMap{}, QStringLiteral("1"));
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap, TradePlatformService &) override
    {
        co_return QVariantMap{};
    }
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount, OrderMarketType) override
    {
        co_return std::nullopt;
    }

    std::function<OrderResult(const OrderRequest &)> reply;
    QList<OrderRequest> submitted;

private:
    QString m_platform;
};

class CreateOrderSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto &locator = ServiceLocator::instance();
        locator.reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        locator.put<OrderConfigService>(std::make_unique<OrderConfigService>());
        cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }
    void TearDown() override { ServiceLocator::instance().reset(); }

    std::shared_ptr<SlowAdapter> loginOn(const QString &platform, QVariantMap catalogRow = {})
    {
        const QVariantMap row{{"id", "7"},
                              {"platform", platform},
                              {"name", "Main"},
                              {"apiKey", "key"},
                              {"apiSecret", "secret"},
                              {"apiPassphrase", "pass"},
                              {"balance", QVariantList{QVariantMap{{"asset", "USDT"}, {"amount", "10000"}}}}};
        cache->current = row;
        cache->accounts.set({row});
        catalogRow.insert("platform", platform);
        catalogRow.insert("symbol", "BTCUSDT");
        config->spotSymbolCatalog.set({catalogRow});
        auto adapter = std::make_shared<SlowAdapter>(platform);
        orders->registerAdapter(adapter, OrderMarketType::spot);
        return adapter;
    }

    CreateOrderController &open(double price = 200)
    {
        auto &c = ServiceLocator::instance()
                      .put<CreateOrderController>(std::make_unique<CreateOrderController>(),
                                                  PutOptions{false, CreateOrderController::serviceTag("1")});
        c.setOrderData(
            {{"type", "Spot"}, {"symbol", "BTCUSDT"}, {"prefix", "BTC"}, {"suffix", "USDT"}, {"currentPrice", price}});
        c.feedback.warning = [this](const QString &text) { warnings.append(text); };
        c.feedback.error = [this](const QString &title, const QString &text) { errors.append(title + " | " + text); };
        c.feedback.showProgress = [this] { ++progressShown; };
        c.closeWindowCallback = [this] { ++closed; };
        return c;
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
    QStringList warnings;
    QStringList errors;
    int progressShown = 0;
    int closed = 0;
};

TEST_F(CreateOrderSubmissionTest, TpSlPricesFromPercent)
{
    using C = CreateOrderController;
    EXPECT_DOUBLE_EQ(*C::resolveSpotTpSlTriggerPrice(true, true, "10", "PERCENT", 200), 220);
    EXPECT_DOUBLE_EQ(*C::resolveSpotTpSlTriggerPrice(false, true, "5", "PERCENT", 200), 190);
    EXPECT_DOUBLE_EQ(*C::resolveSpotTpSlTriggerPrice(true, false, "10", "PERCENT", 200), 180);
    EXPECT_DOUBLE_EQ(*C::resolveSpotTpSlTriggerPrice(false, false, "5", "PERCENT", 200), 210);
    EXPECT_DOUBLE_EQ(*C::resolveSpotTpSlTriggerPrice(true, true, "230", "USDT", 200), 230);
    EXPECT_FALSE(C::resolveSpotTpSlTriggerPrice(false, true, "100", "PERCENT", 200).has_value());
    EXPECT_FALSE(C::resolveSpotTpSlTriggerPrice(true, true, "10", "PERCENT", 0).has_value());
    EXPECT_FALSE(C::resolveSpotTpSlTriggerPrice(true, true, "x", "USDT", 200).has_value());
}

TEST_F(CreateOrderSubmissionTest, BinanceLimitWithTpAndSlGoesAsOneOrderList)
{
    auto adapter = loginOn("Binance");
    auto &c = open();
    c.setOrderType("LIMIT");
    c.typePrice("100");
    c.typeQuantity("50"); // turnover in USDT
    c.tpSlEnabled.set(true);
    c.setSpotProfitUnitMode("%");
    c.setSpotStopLossUnitMode("%");
    c.takeProfitText.set("10");
    c.stopLossText.set("5");
    runTask(c.submitSpotOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 1) << warnings.join("\n").toStdString() << errors.join("\n").toStdString();
    const OrderRequest &entry = adapter->submitted.first();
    EXPECT_EQ(entry.type(), OrderTypeKind::limit);
    EXPECT_EQ(entry.price(), 100.0);
    EXPECT_DOUBLE_EQ(entry.quantity(), 0.5); // 50 USDT at the limit price, converted by the order service
    EXPECT_EQ(entry.extra().value("binanceSpotOrderListType"), "OTOCO");
    // Percentages of a limit order count from its own price, not the market's 200.
    EXPECT_DOUBLE_EQ(entry.extra().value("tp_trigger_price").toDouble(), 110);
    EXPECT_DOUBLE_EQ(entry.extra().value("sl_trigger_price").toDouble(), 95);
    EXPECT_TRUE(entry.clientOrderId()->startsWith("lm_spot_tpsl_"));
    EXPECT_TRUE(entry.clientOrderId()->endsWith("_main"));
    EXPECT_EQ(progressShown, 1);
    EXPECT_EQ(closed, 1);

    ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
    auto &again = open();
    again.setOrderType("LIMIT");
    again.typePrice("100");
    again.typeQuantity("50");
    again.tpSlEnabled.set(true);
    again.takeProfitText.set("120");
    runTask(again.submitSpotOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 2);
    EXPECT_EQ(adapter->submitted.last().extra().value("binanceSpotOrderListType"), "OTO");
    EXPECT_FALSE(adapter->submitted.last().extra().contains("sl_trigger_price"));
}

TEST_F(CreateOrderSubmissionTest, NotionalBelowMinimumIsRefusedBeforeSending)
{
    auto adapter = loginOn("Binance", {{"extra", QVariantMap{{"NOTIONAL", QVariantMap{{"minNotional", "25"}}}}}});
    auto &c = open();
    c.setOrderType("LIMIT");
    c.typePrice("20000");
    c.setQuantityUnitMode("BTC");
    c.typeQuantity("0.001");
    runTask(c.submitSpotOrder(false));
    EXPECT_TRUE(adapter->submitted.isEmpty());
    EXPECT_EQ(warnings, QStringList{"Notional is less than the minimum order amount 25 USDT"});
    EXPECT_EQ(progressShown, 0);
    EXPECT_EQ(closed, 0);
}

TEST_F(CreateOrderSubmissionTest, InputChecksInOrder)
{
    auto adapter = loginOn("Binance");
    auto &c = open();
    c.setOrderType("LIMIT");
    runTask(c.submitSpotOrder(false));
    c.typeQuantity("10");
    c.priceText.set("");
    runTask(c.submitSpotOrder(false));
    c.typePrice("abc");
    runTask(c.submitSpotOrder(false));
    EXPECT_EQ(warnings, (QStringList{"Turnover cannot be empty", "Trigger Price cannot be empty",
                                     "Order price: enter a plain number such as 0.5 (no exponent, sign, letters or "
                                     "thousands separators)"}));
    cache->current.reset();
    runTask(c.submitSpotOrder(false));
    EXPECT_EQ(warnings.last(), "Please log in to the account first");
    EXPECT_TRUE(adapter->submitted.isEmpty());
}

TEST_F(CreateOrderSubmissionTest, LegsAfterAnAcceptedEntryAreAllSentAndTheWindowCloses)
{
    auto adapter = loginOn("Binance");
    adapter->reply = [](const OrderRequest &request) {
        if (request.clientOrderId().value_or("").endsWith("_tp"))
            return OrderResult::fail("Stop price would trigger immediately.", "Binance", "rejected");
        return OrderResult::ok("Binance", QVariantMap{}, QStringLiteral("1"));
    };
    auto &c = open();
    c.setOrderType("MARKET");
    c.typeQuantity("100");
    c.tpSlEnabled.set(true);
    c.takeProfitText.set("220");
    c.stopLossText.set("190");
    runTask(c.submitSpotOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 3);
    const OrderRequest &stop = adapter->submitted.at(2);
    EXPECT_EQ(stop.side(), OrderSide::sell);
    EXPECT_EQ(stop.triggerPrice(), 190.0);
    EXPECT_DOUBLE_EQ(stop.quantity(), 0.5); // 100 USDT at 200
    EXPECT_EQ(stop.extra().value("algoOrderType"), "STOP_MARKET");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "Failed to set TP/SL | Main order submitted, but TP/SL did not take effect: "
                              "Take profit: Stop price would trigger immediately.");
    EXPECT_EQ(closed, 1);
}

TEST_F(CreateOrderSubmissionTest, UnknownOutcomeIsNeverResent)
{
    auto adapter = loginOn("Binance");
    adapter->reply = [](const OrderRequest &) {
        return OrderResult::fail("No answer from Binance", "Binance", OrderResult::outcomeUnknownCode());
    };
    auto &c = open();
    c.setOrderType("MARKET");
    c.typeQuantity("100");
    c.tpSlEnabled.set(true);
    c.takeProfitText.set("220");
    runTask(c.submitSpotOrder(false));
    EXPECT_EQ(adapter->submitted.size(), 1); // no legs
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(CreateOrderSubmissionTest, OneSubmissionAtATime)
{
    auto adapter = loginOn("Binance");
    auto &c = open();
    c.setOrderType("MARKET");
    c.typeQuantity("100");
    c.submitCurrentOrderByKeyboard();
    EXPECT_TRUE(c.isSubmitting());
    c.submitCurrentOrderByKeyboard();
    ASSERT_TRUE(waitUntil([&] { return !c.isSubmitting(); }));
    EXPECT_EQ(adapter->submitted.size(), 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(CreateOrderSubmissionTest, InlineTpSlPerExchange)
{
    struct Case {
        const char *platform;
        bool tpOrderType;
    };
    for (const Case &item : {Case{"OKX", false}, Case{"ByBit", true}, Case{"Bitget", false}}) {
        SCOPED_TRACE(item.platform);
        auto adapter = loginOn(QString::fromLatin1(item.platform));
        auto &c = open();
        c.setOrderType("LIMIT");
        c.typePrice("190");
        c.typeQuantity("100");
        c.tpSlEnabled.set(true);
        c.takeProfitText.set("250");
        runTask(c.submitSpotOrder(true));
        ASSERT_EQ(adapter->submitted.size(), 1) << warnings.join("\n").toStdString();
        const QVariantMap extra = adapter->submitted.first().extra();
        EXPECT_EQ(extra.value("tp_trigger_price").toDouble(), 250.0);
        EXPECT_FALSE(extra.contains("binanceSpotOrderListType"));
        EXPECT_EQ(extra.contains("tp_order_type"), item.tpOrderType);
        EXPECT_FALSE(adapter->submitted.first().clientOrderId().has_value());
        ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
    }
}

class CreateOrderFuturesSubmissionTest : public CreateOrderSubmissionTest {
protected:
    std::shared_ptr<SlowAdapter> futuresLogin(const QString &platform)
    {
        auto spot = loginOn(platform);
        auto adapter = std::make_shared<SlowAdapter>(platform);
        orders->registerAdapter(adapter, OrderMarketType::futures);
        return adapter;
    }
    CreateOrderController &openFutures()
    {
        auto &c = open();
        c.setOrderData({{"type", "Futures"},
                        {"symbol", "BTCUSDT"},
                        {"prefix", "BTC"},
                        {"suffix", "USDT"},
                        {"mode", "USDT"},
                        {"currentPrice", 25000}});
        c.setQuantityUnitMode("BTC");
        return c;
    }
};

TEST_F(CreateOrderFuturesSubmissionTest, BinanceMarketRegistersItsTpSlGroupBeforeSending)
{
    auto adapter = futuresLogin("Binance");
    auto &c = openFutures();
    c.typeQuantity("0.01");
    c.tpSlEnabled.set(true);
    c.takeProfitText.set("27000");
    c.stopLossText.set("24000");
    runTask(c.submitFuturesOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 1) << warnings.join("\n").toStdString();
    const OrderRequest &entry = adapter->submitted.first();
    EXPECT_TRUE(entry.clientOrderId()->startsWith("lm_otsl_"));
    EXPECT_FALSE(entry.extra().contains("tp_trigger_price"));
    EXPECT_EQ(entry.extra().value("lever").toInt(), 10);
    EXPECT_EQ(BinanceDeferredTpSl::of(*orders).groups("id:7").size(), 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(CreateOrderFuturesSubmissionTest, RefusedBinanceMarketDropsItsGroup)
{
    auto adapter = futuresLogin("Binance");
    adapter->reply = [](const OrderRequest &) {
        return OrderResult::fail("Margin is insufficient.", "Binance", "rejected");
    };
    auto &c = openFutures();
    c.typeQuantity("0.01");
    c.tpSlEnabled.set(true);
    c.takeProfitText.set("23000"); // below the price: a short's take-profit
    runTask(c.submitFuturesOrder(true));
    EXPECT_TRUE(BinanceDeferredTpSl::of(*orders).groups("id:7").isEmpty());
    EXPECT_EQ(errors, QStringList{"Order failed | Margin is insufficient."});
    EXPECT_EQ(closed, 0);
}

TEST_F(CreateOrderFuturesSubmissionTest, HtxTriggerEntrySendsEveryLegAfterAFailure)
{
    auto adapter = futuresLogin("HTX");
    adapter->reply = [](const OrderRequest &request) {
        if (request.reduceOnly().value_or(false) && request.triggerPrice() == 27000.0)
            return OrderResult::fail("rejected", "HTX", "rejected");
        return OrderResult::ok("HTX", QVariantMap{}, QStringLiteral("1"));
    };
    auto &c = openFutures();
    c.setOrderType("MARKET_STOP_LOSS");
    c.triggerPriceText.set("26000");
    c.typeQuantity("0.01");
    c.tpSlEnabled.set(true); // HTX offers no checkbox here; set directly to reach the legs path
    c.takeProfitText.set("27000");
    c.stopLossText.set("24000");
    runTask(c.submitFuturesOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 3);
    EXPECT_EQ(adapter->submitted.first().extra().value("htxOrderKind"), "TRIGGER");
    EXPECT_EQ(adapter->submitted.first().extra().value("algoOrderType"), "STOP_MARKET");
    EXPECT_FALSE(adapter->submitted.first().clientOrderId().has_value());
    EXPECT_EQ(adapter->submitted.at(2).side(), OrderSide::sell);
    EXPECT_EQ(adapter->submitted.at(2).triggerPrice(), 24000.0);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(CreateOrderFuturesSubmissionTest, ChecksAndInlinePrices)
{
    auto adapter = futuresLogin("OKX");
    auto &c = openFutures();
    runTask(c.submitFuturesOrder(false));
    c.setOrderType("LIMIT_STOP_LOSS");
    c.typeQuantity("0.01");
    c.typePrice("25100");
    c.triggerPriceText.set("25001");
    runTask(c.submitFuturesOrder(false));
    EXPECT_EQ(warnings, (QStringList{"Please enter quantity",
                                     "Trigger price is too close to the current price and may trigger immediately"}));
    c.triggerPriceText.set("25500");
    c.takeProfitText.set("24000"); // the sell's take-profit lies below its price
    c.tpSlEnabled.set(true);
    c.rememberFuturesSubmitDirection(1);
    c.submitCurrentOrderByKeyboard();
    ASSERT_TRUE(waitUntil([&] { return !c.isSubmitting(); }));
    ASSERT_EQ(adapter->submitted.size(), 1);
    const OrderRequest &entry = adapter->submitted.first();
    EXPECT_EQ(entry.side(), OrderSide::sell);
    EXPECT_EQ(entry.extra().value("okxOrderKind"), "TRIGGER");
    EXPECT_EQ(entry.extra().value("algoOrderType"), "TAKE_PROFIT");
    EXPECT_EQ(entry.extra().value("tp_trigger_price").toDouble(), 24000.0);
    EXPECT_EQ(entry.referencePrice(), 25000.0);
}

// Typed numbers are read exactly: anything but a plain decimal above zero is
// refused with the field's name, and a take-profit or stop-loss on the wrong
// side of the order's price is refused as triggering at once; nothing is sent.
TEST_F(CreateOrderFuturesSubmissionTest, TypedNumbersAreReadExactlyOrRefusedBeforeSending)
{
    auto adapter = futuresLogin("Binance");
    auto &c = openFutures();
    c.setOrderType("LIMIT");
    struct Case {
        const char *quantity;
        const char *price;
        const char *takeProfit;
        const char *stopLoss;
        bool sell;
        const char *warning;
    };
    const QString plain = QStringLiteral(
        ": enter a plain number such as 0.5 (no exponent, sign, letters or thousands separators)");
    const Case cases[] = {
        {"1e-3", "25000", "", "", false, "Quantity"},
        {"1,5", "25000", "", "", false, "Quantity"},
        {"12abc", "25000", "", "", false, "Quantity"},
        {"-1", "25000", "", "", false, "Quantity"},
        {"inf", "25000", "", "", false, "Quantity"},
        {"0.01", "25,000", "", "", false, "Order price"},
        {"0.01", "2.5e4", "", "", false, "Order price"},
        {"0", "25000", "", "", false, "Quantity must be greater than 0"},
        {"0.01", "0", "", "", false, "Order price must be greater than 0"},
        {"0.01", "25000", "26000x", "", false, "Take profit"},
        {"0.01", "25000", "24000", "", false,
         "Take profit 24000 would trigger at once against 25000: for a buy the take profit goes above it and the stop "
         "loss below, for a sell the other way round"},
        {"0.01", "25000", "", "25500", false,
         "Stop loss 25500 would trigger at once against 25000: for a buy the take profit goes above it and the stop "
         "loss below, for a sell the other way round"},
        {"0.01", "25000", "", "24000", true,
         "Stop loss 24000 would trigger at once against 25000: for a buy the take profit goes above it and the stop "
         "loss below, for a sell the other way round"},
    };
    for (const Case &row : cases) {
        warnings.clear();
        c.typeQuantity(QString::fromLatin1(row.quantity));
        c.typePrice(QString::fromLatin1(row.price));
        c.tpSlEnabled.set(*row.takeProfit || *row.stopLoss);
        c.takeProfitText.set(QString::fromLatin1(row.takeProfit));
        c.stopLossText.set(QString::fromLatin1(row.stopLoss));
        runTask(c.submitFuturesOrder(row.sell));
        const QString expected = QString::fromLatin1(row.warning);
        ASSERT_EQ(warnings.size(), 1) << row.quantity << " " << row.price;
        EXPECT_TRUE(warnings[0] == expected || warnings[0] == expected + plain) << warnings[0].toStdString();
    }
    EXPECT_TRUE(adapter->submitted.isEmpty());
    // A plain decimal goes out as typed.
    warnings.clear();
    c.typeQuantity(QStringLiteral(" 0.001 "));
    c.typePrice(QStringLiteral("25000"));
    c.tpSlEnabled.set(false);
    runTask(c.submitFuturesOrder(false));
    ASSERT_EQ(adapter->submitted.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(adapter->submitted.first().quantity(), 0.001);
}

} // namespace
