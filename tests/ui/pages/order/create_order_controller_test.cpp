#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/service_locator.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/task_runner.h"
#include "ui/pages/order/create_order_controller.h"

#include <QCoroTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

QVariantMap account(const QString &platform, const QVariant &balance)
{
    return {{"id", "7"},         {"platform", platform},  {"name", "Main"},
            {"apiKey", "key"},   {"apiSecret", "secret"}, {"apiPassphrase", "pass"},
            {"balance", balance}};
}

QVariantList usdt(double amount)
{
    return {QVariantMap{{"asset", "USDT"}, {"amount", QString::number(amount)}},
            QVariantMap{{"asset", "BTC"}, {"amount", "0.5"}}};
}

class CreateOrderControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto &locator = ServiceLocator::instance();
        locator.reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        orderConfig = &locator.put<OrderConfigService>(std::make_unique<OrderConfigService>());
        cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    }
    void TearDown() override { ServiceLocator::instance().reset(); }

    // The window's controller before its order data comes, for tests that
    // set its readers first.
    static CreateOrderController &putController()
    {
        return ServiceLocator::instance()
            .put<CreateOrderController>(std::make_unique<CreateOrderController>(),
                                        PutOptions{false, CreateOrderController::serviceTag(QStringLiteral("1"))});
    }
    CreateOrderController &open(const QVariantMap &arguments)
    {
        CreateOrderController &controller = putController();
        controller.setOrderData(arguments);
        return controller;
    }

    void login(const QVariantMap &row)
    {
        cache->current = row;
        cache->accounts.set({row});
    }

    static QVariantMap futuresBtc(double price = 25000)
    {
        return {{"type", "Futures"}, {"symbol", "BTCUSDT"}, {"prefix", "BTC"},
                {"suffix", "USDT"},  {"mode", "USDT"},      {"currentPrice", price}};
    }
    static QVariantMap spotBtc(double price = 200)
    {
        return {{"type", "Spot"},
                {"symbol", "BTCUSDT"},
                {"prefix", "BTC"},
                {"suffix", "USDT"},
                {"currentPrice", price}};
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    OrderConfigService *orderConfig = nullptr;
    FakeAccountCache *cache = nullptr;
};

TEST_F(CreateOrderControllerTest, SliderAndTypedQuantityFollowEachOther)
{
    login(account("Binance", usdt(1000)));
    orderConfig->lever.set(10);
    auto &c = open(futuresBtc());
    c.setQuantityUnitMode(QStringLiteral("BTC"));
    ASSERT_EQ(c.availableBalance(), 1000.0);
    EXPECT_DOUBLE_EQ(*c.maxOpenLong(), 0.4);

    c.onQuantityPercentChanged(50);
    EXPECT_EQ(c.quantityText(), "0.2");
    EXPECT_DOUBLE_EQ(c.quantityValue(), 0.2);

    c.typeQuantity(QStringLiteral("0.1"));
    EXPECT_NEAR(c.quantityPercent(), 25.0, 1e-9);
    EXPECT_EQ(c.buyQuantity(), 0.1);

    // More than the balance allows stops the slider at 100.
    c.typeQuantity(QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(c.quantityPercent(), 100.0);

    // After the slider, a new leverage re-derives the quantity; after typing it moves the slider.
    c.onQuantityPercentChanged(50);
    orderConfig->lever.set(20);
    EXPECT_EQ(c.quantityText(), "0.4");
    c.typeQuantity(QStringLiteral("0.2"));
    orderConfig->lever.set(10);
    EXPECT_EQ(c.quantityText(), "0.2");
    EXPECT_NEAR(c.quantityPercent(), 50.0, 1e-9);

    // Switching to the quote unit converts the typed quantity at the order price.
    c.setQuantityUnitMode(QStringLiteral("USDT"));
    EXPECT_EQ(c.quantityText(), "5000");
}

// The window goes with the leverage the exchange reports for the current
// account on this symbol (its position rows), follows it as the rows change,
// and falls back to the stored default where no row says, or once the trader
// chose a leverage in this window.
TEST_F(CreateOrderControllerTest, LeverageIsTheAccountsOnTheSymbol)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    login(account("Binance", usdt(1000)));
    orderConfig->lever.set(10);
    const auto position = [](const char *accountKey, const char *symbol, const QVariant &leverage) {
        return QVariantMap{{"accountKey", accountKey}, {"symbol", symbol}, {"side", "LONG"}, {"leverage", leverage}};
    };
    auto &c = open(futuresBtc(25000));
    c.setQuantityUnitMode(QStringLiteral("BTC"));
    struct Case {
        const char *what;
        QList<QVariantMap> rows;
        int lever;
    };
    const Case cases[] = {
        {"no position", {}, 10},
        {"the account's position", {position("id:7", "BTCUSDT", 20.0)}, 20},
        {"another account's", {position("id:8", "BTCUSDT", 20.0)}, 10},
        {"another symbol's", {position("id:7", "ETHUSDT", 20.0)}, 10},
        {"no leverage reported", {position("id:7", "BTCUSDT", "0")}, 10},
        {"changed on the exchange", {position("id:8", "BTCUSDT", 3.0), position("id:7", "BTC-USDT", "25")}, 25},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        orders.futuresPositions.set(row.rows);
        EXPECT_EQ(c.resolveLever(), row.lever);
        ASSERT_TRUE(c.maxOpenLong().has_value());
        EXPECT_DOUBLE_EQ(*c.maxOpenLong(), 1000.0 * row.lever / 25000);
    }
    c.initLeverDialog();
    EXPECT_EQ(c.tempLever(), 25);
    c.leverChosen();
    EXPECT_EQ(c.resolveLever(), 10);
    EXPECT_DOUBLE_EQ(*c.maxOpenLong(), 0.4);
}

// Without a position the window goes with the exchange's setting for the
// symbol, read for the current account: once when it opens, again when the
// account changes, when the position closes and when asked after an order;
// a reply for an account no longer current is dropped.
TEST_F(CreateOrderControllerTest, WithoutAPositionTheLeverageIsTheExchangesSetting)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    login(account("Binance", usdt(1000)));
    orderConfig->lever.set(10);
    CreateOrderController &c = putController();
    QStringList asked;
    QList<double> replies{20, 15, 7, 30};
    c.futuresLeverageFetcher = [&](QVariantMap account, QString symbol,
                                   QString mode) -> QCoro::Task<std::optional<double>> {
        asked.append(account.value("id").toString() + ":" + symbol + ":" + mode);
        const double reply = replies.isEmpty() ? 0.0 : replies.takeFirst();
        // The first account's second read answers after the account changed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(reply == 7 ? 60 : 5));
        co_return reply;
    };
    c.setOrderData(futuresBtc(25000));
    c.setQuantityUnitMode(QStringLiteral("BTC"));
    EXPECT_EQ(c.resolveLever(), 10); // until the exchange answers
    ASSERT_TRUE(waitUntil([&] { return c.resolveLever() == 20; }));
    EXPECT_DOUBLE_EQ(*c.maxOpenLong(), 1000.0 * 20 / 25000);
    EXPECT_EQ(asked, QStringList{"7:BTCUSDT:USDT"});

    // A later position row wins; its close asks again.
    orders.futuresPositions.set({QVariantMap{{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"leverage", 25.0}}});
    EXPECT_EQ(c.resolveLever(), 25);
    orders.futuresPositions.set({});
    ASSERT_TRUE(waitUntil([&] { return c.resolveLever() == 15; }));
    EXPECT_EQ(asked.size(), 2);

    // Asked again, then the account changes before the answer: only the new account's counts.
    c.refreshSymbolLever();
    QVariantMap other = account("Binance", usdt(1000));
    other.insert("id", "8");
    login(other);
    ASSERT_TRUE(waitUntil([&] { return c.resolveLever() == 30; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(c.resolveLever(), 30);
    EXPECT_EQ(asked.last(), "8:BTCUSDT:USDT");

    // Once the trader chose a leverage here, that one goes.
    c.leverChosen();
    EXPECT_EQ(c.resolveLever(), 10);
}

// A leverage change made outside the terminal, pushed by the exchange, shows
// in the open window at once; a push for another account or symbol does not,
// and a read still out when the push came does not undo it.
TEST_F(CreateOrderControllerTest, APushedLeverageShowsAtOnceForItsAccountAndSymbol)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    login(account("Binance", usdt(1000)));
    orderConfig->lever.set(10);
    CreateOrderController &c = putController();
    int reads = 0;
    c.futuresLeverageFetcher = [&](QVariantMap, QString, QString) -> QCoro::Task<std::optional<double>> {
        ++reads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(reads == 1 ? 5 : 60));
        co_return 20.0;
    };
    c.setOrderData(futuresBtc(25000));
    c.setQuantityUnitMode(QStringLiteral("BTC"));
    ASSERT_TRUE(waitUntil([&] { return c.resolveLever() == 20; }));

    struct Push {
        const char *name;
        SymbolLeverage change;
        int shown;
    };
    for (const Push &push :
         {Push{"another account", {"id:8", "BTCUSDT", 40}, 20}, Push{"another symbol", {"id:7", "ETHUSDT", 40}, 20},
          Push{"below 1", {"id:7", "BTCUSDT", 0}, 20}, Push{"this account and symbol", {"id:7", "BTCUSDT", 25}, 25},
          Push{"the exchange's own spelling", {"id:7", "BTC-USDT-SWAP", 30}, 30}}) {
        SCOPED_TRACE(push.name);
        orders.reportSymbolLeverage(push.change);
        EXPECT_EQ(c.resolveLever(), push.shown);
        EXPECT_DOUBLE_EQ(*c.maxOpenLong(), 1000.0 * push.shown / 25000);
    }

    // A read asked before a push answers after it: the push stands.
    c.refreshSymbolLever();
    orders.reportSymbolLeverage({"id:7", "BTCUSDT", 12});
    EXPECT_EQ(c.resolveLever(), 12);
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(c.resolveLever(), 12);

    // With a position open, its row takes the pushed leverage too.
    orders.futuresPositions.set({QVariantMap{{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"leverage", 12.0}},
                                 QVariantMap{{"accountKey", "id:8"}, {"symbol", "BTCUSDT"}, {"leverage", 3.0}}});
    orders.reportSymbolLeverage({"id:7", "BTCUSDT", 50});
    EXPECT_EQ(c.resolveLever(), 50);
    EXPECT_DOUBLE_EQ(orders.futuresPositions().at(0).value("leverage").toDouble(), 50);
    EXPECT_DOUBLE_EQ(orders.futuresPositions().at(1).value("leverage").toDouble(), 3);
}

TEST_F(CreateOrderControllerTest, NoPriceGivesNoDerivedQuantities)
{
    login(account("Binance", usdt(1000)));
    auto &c = open(futuresBtc(0));
    c.setQuantityUnitMode(QStringLiteral("BTC"));
    EXPECT_EQ(c.resolveEffectivePrice(), 0.0);
    EXPECT_FALSE(c.maxOpenLong().has_value());
    c.onQuantityPercentChanged(50);
    EXPECT_EQ(c.quantityText(), "0");
}

TEST_F(CreateOrderControllerTest, FormatValue)
{
    EXPECT_EQ(CreateOrderController::formatValue(120.0), "120");
    EXPECT_EQ(CreateOrderController::formatValue(0.5), "0.5");
    EXPECT_EQ(CreateOrderController::formatValue(0.000001234), "0.000001");
    EXPECT_EQ(CreateOrderController::formatValue(1e-9), "0");
    EXPECT_EQ(CreateOrderController::formatValue(std::nullopt), "--");
    EXPECT_EQ(CreateOrderController::formatValue(std::nan("")), "--");
    EXPECT_EQ(CreateOrderController::formatValue(INFINITY), "--");
    EXPECT_EQ(CreateOrderController::formatValue(0.000000012, 8), "0.00000001");
    EXPECT_EQ(CreateOrderController::formatValueWithUnit(2.5, "BTC"), "2.5 BTC");
    EXPECT_EQ(CreateOrderController::formatValueWithUnit(std::nullopt, "BTC"), "--");
    EXPECT_EQ(CreateOrderController::parseNumeric("1,234.5 USDT"), 1234.5);
    EXPECT_FALSE(CreateOrderController::parseNumeric("abc").has_value());
    EXPECT_EQ(CreateOrderController::spotEstimatedFeeRateLabel(), "0.10%");
}

TEST_F(CreateOrderControllerTest, OrderTypeOptionsPerDataSource)
{
    struct Case {
        const char *source;
        const char *market;
        QStringList names;
    };
    const QList<Case> cases{
        {"Binance",
         "Futures",
         {"market_price", "limit_label", "market_take_profit_stop_loss_label", "limit_take_profit_stop_loss_label"}},
        {"HTX",
         "Futures",
         {"market_price", "limit_label", "conditional_market_order_label", "conditional_limit_order_label"}},
        {"HTX",
         "Spot",
         {"market_price", "limit_label", "market_take_profit_stop_loss_label", "limit_take_profit_stop_loss_label"}},
        {"Nowhere", "Spot", {}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(std::string(item.source) + " " + item.market);
        config->defaultDataSource.set(QString::fromLatin1(item.source));
        auto &c = open(QString::fromLatin1(item.market) == "Spot" ? spotBtc() : futuresBtc());
        QStringList names;
        for (const QVariant &option : c.resolveOrderTypeOptions())
            names.append(option.toMap().value("name").toString());
        EXPECT_EQ(names, item.names);
        if (item.names.isEmpty()) {
            EXPECT_FALSE(c.orderType().has_value());
            EXPECT_FALSE(c.timeInForce().has_value());
        } else {
            EXPECT_EQ(c.orderType(), "MARKET");
            EXPECT_EQ(c.resolveTimeInForceOptions(), (QStringList{"GTC", "IOC", "FOK"}));
            EXPECT_EQ(c.timeInForce(), "GTC");
        }
        ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
    }
}

TEST_F(CreateOrderControllerTest, TpSlCheckboxMatrix)
{
    struct Case {
        const char *market;
        const char *platform;
        bool market_, limit, stop;
    };
    const QList<Case> cases{
        {"Spot", "Binance", false, true, false}, {"Spot", "OKX", true, true, true},
        {"Spot", "HTX", false, false, false},    {"Futures", "ByBit", true, true, true},
        {"Futures", "OKX", true, true, true},    {"Futures", "HTX", true, true, false},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(std::string(item.market) + " " + item.platform);
        login(account(QString::fromLatin1(item.platform), usdt(100)));
        auto &c = open(QString::fromLatin1(item.market) == "Spot" ? spotBtc() : futuresBtc());
        c.setOrderType(QStringLiteral("MARKET"));
        EXPECT_EQ(c.shouldShowTpSlCheckbox(), item.market_);
        c.setOrderType(QStringLiteral("LIMIT"));
        EXPECT_EQ(c.shouldShowTpSlCheckbox(), item.limit);
        c.setOrderType(QStringLiteral("MARKET_STOP_LOSS"));
        EXPECT_EQ(c.shouldShowTpSlCheckbox(), item.stop);
        c.setOrderType(QStringLiteral("LIMIT_STOP_LOSS"));
        EXPECT_EQ(c.shouldShowTpSlCheckbox(), item.stop);
        ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
    }
}

TEST_F(CreateOrderControllerTest, EnteringATriggerTypeClearsItsInputs)
{
    login(account("OKX", usdt(100)));
    auto &c = open(futuresBtc());
    c.setOrderType(QStringLiteral("LIMIT"));
    c.triggerPriceText.set("1");
    c.takeProfitText.set("2");
    c.stopLossText.set("3");
    c.tpSlEnabled.set(true);
    c.setOrderType(QStringLiteral("LIMIT_STOP_LOSS"));
    EXPECT_EQ(c.triggerPriceText(), "");
    EXPECT_EQ(c.takeProfitText(), "");
    EXPECT_FALSE(c.tpSlEnabled());
    c.takeProfitText.set("9");
    c.setOrderType(QStringLiteral("MARKET_STOP_LOSS"));
    EXPECT_EQ(c.takeProfitText(), "9"); // one trigger type to another keeps them
}

TEST_F(CreateOrderControllerTest, SpotLimitPriceFollowsTradesUntilEdited)
{
    login(account("Binance", usdt(1000)));
    auto &c = open(spotBtc(0));
    c.setOrderType(QStringLiteral("LIMIT"));
    c.onTrade({"BTCUSDT", std::nullopt, 101, 1, 0, true});  // seller took: sell price
    c.onTrade({"BTCUSDT", std::nullopt, 102, 1, 0, false}); // buyer took: buy price
    EXPECT_EQ(c.priceText(), "101");
    c.onTrade({"BTCUSDT", std::nullopt, 100.5, 1, 0, true});
    EXPECT_EQ(c.priceText(), "100.5");
    EXPECT_EQ(c.quantityUnitLabel(), "USDT"); // a limit buy is typed as turnover
    EXPECT_EQ(c.spotQuantityMainLabel(), "Turnover");

    c.setSpotSide(1);
    EXPECT_EQ(c.priceText(), "102");
    EXPECT_EQ(c.resolvePreferredBalanceAsset(), "BTC");
    EXPECT_EQ(c.availableBalance(), 0.5);

    c.typePrice(QStringLiteral("150"));
    c.onTrade({"BTCUSDT", std::nullopt, 103, 1, 0, false});
    EXPECT_EQ(c.priceText(), "150");
    EXPECT_EQ(c.resolveOrderPrice(), 150.0);

    // Another symbol or another contract mode leaves the prices alone.
    c.onTrade({"ETHUSDT", std::nullopt, 9, 1, 0, false});
    EXPECT_EQ(c.buyPrice(), 103.0);
}

TEST_F(CreateOrderControllerTest, TradeOfAnotherContractModeIsIgnored)
{
    auto &c = open(futuresBtc());
    EXPECT_EQ(c.buyPrice(), 25000.0); // both sides start at the opener's price
    c.onTrade({"BTCUSDT", QStringLiteral("COIN"), 9, 1, 0, false});
    EXPECT_EQ(c.buyPrice(), 25000.0);
    c.onTrade({"btcusdt", QStringLiteral("USDT"), 9, 1, 0, false});
    EXPECT_EQ(c.buyPrice(), 9.0);
    EXPECT_EQ(c.currentPrice(), 25000.0);
}

TEST_F(CreateOrderControllerTest, BalanceShapes)
{
    using C = CreateOrderController;
    EXPECT_EQ(C::resolveBalanceFromList(usdt(12), "usdt", true), 12.0);
    EXPECT_EQ(C::resolveBalanceFromList(usdt(12), "ETH", true), 0.0);
    EXPECT_EQ(C::resolveBalanceFromList(usdt(12), "ETH", false), 12.0);
    EXPECT_EQ(C::resolveBalanceFromList(QVariantMap{{"asset", "USDT"}, {"amount", "3"}}, "BTC", true), 0.0);
    EXPECT_EQ(C::resolveBalanceFromList("1,500.5", "USDT", true), 1500.5);
    EXPECT_EQ(C::resolveBalanceFromList(7, "USDT", true), 7.0);
    EXPECT_FALSE(C::resolveBalanceFromList(QVariant(), "USDT", true).has_value());
    EXPECT_FALSE(C::resolveBalanceFromList(true, "USDT", true).has_value());
}

TEST_F(CreateOrderControllerTest, StaleOkxSizeReplyIsIgnored)
{
    login(account("OKX", usdt(1000)));
    CreateOrderController &c = putController();
    QStringList asked;
    int calls = 0;
    // The first request answers last; only the newest one may set the balance.
    c.spotMaxSizeFetcher = [&](QVariantMap, QString instId, bool buy) -> QCoro::Task<std::optional<double>> {
        asked.append(instId + (buy ? ":buy" : ":sell"));
        const int call = ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(call == 1 ? 80 : 5));
        co_return call == 1 ? 111.0 : 222.0;
    };
    c.setOrderData(spotBtc());
    EXPECT_EQ(c.availableBalance(), 0.0); // an OKX spot window starts at 0
    c.setSpotSide(1);
    ASSERT_TRUE(waitUntil([&] { return c.availableBalance() == 222.0; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(120));
    EXPECT_EQ(c.availableBalance(), 222.0);
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked.first(), "BTC-USDT:buy");
    EXPECT_EQ(asked.last(), "BTC-USDT:sell");
}

TEST_F(CreateOrderControllerTest, AccountDisableReasons)
{
    const QVariantMap binance = account("Binance", usdt(1000));
    login(binance);
    auto &c = open(futuresBtc());
    // A futures catalog without the platform leaves the order to the exchange.
    EXPECT_FALSE(c.resolveCurrentAccountDisableReason().has_value());

    struct Case {
        QVariant maxLever;
        int lever;
        std::optional<QString> reason;
    };
    const QList<Case> cases{
        {20, 20, std::nullopt},
        {10, 20, QStringLiteral("Current leverage 20x exceeds the maximum leverage 10x")},
        {0, 60, QStringLiteral("Current leverage 60x exceeds the maximum leverage 50x")},
        {"12.9", 13, QStringLiteral("Current leverage 13x exceeds the maximum leverage 12x")},
    };
    for (const Case &item : cases) {
        config->futuresSymbolCatalog.set({QVariantMap{{"platform", "Binance"},
                                                      {"symbol", "BTCUSDT"},
                                                      {"mode", "USDT"},
                                                      {"prefix", "BTC"},
                                                      {"suffix", "USDT"},
                                                      {"max_lever", item.maxLever}}});
        orderConfig->lever.set(item.lever);
        EXPECT_EQ(c.resolveCurrentAccountDisableReason(), item.reason) << item.lever;
    }
    config->futuresSymbolCatalog.set({QVariantMap{{"platform", "Binance"}, {"symbol", "ETHUSDT"}}});
    EXPECT_EQ(c.resolveCurrentAccountDisableReason(), "Unsupported futures pair: BTCUSDT");

    // Spot: an empty spot catalog already refuses the pair.
    ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
    auto &spot = open(spotBtc());
    EXPECT_EQ(spot.resolveCurrentAccountDisableReason(), "Unsupported spot pair: BTCUSDT");
    EXPECT_FALSE(spot.canSubmitSpotOrder());
    config->spotSymbolCatalog.set({QVariantMap{{"platform", "Binance"}, {"symbol", "BTCUSDT"}}});
    EXPECT_FALSE(spot.resolveCurrentAccountDisableReason().has_value());
    EXPECT_TRUE(spot.canSubmitSpotOrder());
    cache->current.reset();
    EXPECT_FALSE(spot.canSubmitSpotOrder());
}

TEST_F(CreateOrderControllerTest, SpotBoundsFromFilters)
{
    using C = CreateOrderController;
    const QVariantMap meta{{"extra",
                            QStringLiteral(
                                R"({"LOT_SIZE":{"minQty":"0.001","maxQty":"9000"},)"
                                R"("MARKET_LOT_SIZE":{"minQty":"0","maxQty":"100"},"NOTIONAL":{"minNotional":"5"}})")},
                           {"min_notional", 25},
                           {"max_trade", "1000000"}};
    const auto market = C::resolveSpotQuantityBoundsForValidation(OrderTypeKind::market, meta);
    EXPECT_FALSE(market.minQuantity.has_value()); // a zero minimum hides the secondary filter's value
    EXPECT_EQ(market.maxQuantity, 100.0);
    EXPECT_EQ(market.minNotional, 5.0);
    EXPECT_EQ(market.maxNotional, 1000000.0);
    const auto limit = C::resolveSpotQuantityBoundsForValidation(OrderTypeKind::limit, meta);
    EXPECT_EQ(limit.minQuantity, 0.001);
    EXPECT_EQ(limit.maxQuantity, 9000.0);
    const auto fallback = C::resolveSpotQuantityBoundsForValidation(OrderTypeKind::limit,
                                                                    QVariantMap{{"extra", "not json"},
                                                                                {"min_notional", 25}});
    EXPECT_EQ(fallback.minNotional, 25.0);
    EXPECT_FALSE(C::resolveSpotQuantityBoundsForValidation(OrderTypeKind::limit, std::nullopt).minNotional.has_value());
}

TEST_F(CreateOrderControllerTest, OrderTypeKindAndLeverDialog)
{
    auto &c = open(futuresBtc());
    for (const auto &[value, kind] :
         QList<QPair<QString, OrderTypeKind>>{{"LIMIT", OrderTypeKind::limit},
                                              {"STOP", OrderTypeKind::market},
                                              {"LIMIT_STOP_LOSS", OrderTypeKind::limitStopLoss},
                                              {"MARKET_STOP_LOSS", OrderTypeKind::marketStopLoss}}) {
        c.orderType.set(value);
        EXPECT_EQ(c.resolveOrderTypeKind(), kind) << value.toStdString();
    }
    orderConfig->lever.set(10);
    c.initLeverDialog();
    EXPECT_EQ(c.tempLever(), 10);
    c.leverInputText.set("300");
    c.syncTempLeverFromInput("300");
    EXPECT_EQ(c.tempLever(), 125);
    EXPECT_EQ(c.leverInputText(), "300");
    c.updateTempLever(c.tempLever() - 1);
    EXPECT_EQ(c.leverInputText(), "124");
    c.syncTempLeverFromInput("x");
    EXPECT_EQ(c.tempLever(), 124);
}

TEST_F(CreateOrderControllerTest, SpotTpSlUnits)
{
    auto &c = open(spotBtc());
    EXPECT_EQ(c.spotProfitUnitLabel(), "USDT");
    c.setSpotProfitUnitMode("%");
    EXPECT_EQ(c.spotProfitUnitMode(), "PERCENT");
    c.setSpotStopLossUnitMode("anything");
    EXPECT_EQ(c.spotStopLossUnitMode(), "USDT");
}

} // namespace
