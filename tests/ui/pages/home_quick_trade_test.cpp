#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "core/trading/trade_line_model.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/chart_widget.h"
#include "ui/pages/home/home_controller.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/home_quick_trade.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace {

using testing_support::waitUntil;

struct Alert {
    bool error;
    QString title;
    QString message;
};

// Quick trades from home tiles through the real order service, with
// recording adapters standing in for Binance spot and futures.
class HomeQuickTradeTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->spotSymbolCatalog.set({{{"platform", "Binance"}, {"symbol", "BTCUSDT"}}});
        config->futuresSymbolCatalog.set(
            {{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"mode", "USDT"}, {"max_lever", "200"}},
             {{"platform", "Binance"}, {"symbol", "DOGEUSDT"}, {"mode", "USDT"}, {"max_lever", "20"}}});
        orderConfig = &locator.put<OrderConfigService>(std::make_unique<OrderConfigService>());
        for (OrderMarketType market : {OrderMarketType::spot, OrderMarketType::futures}) {
            auto adapter = std::make_shared<FakeOrderAdapter>(QStringLiteral("Binance"));
            (market == OrderMarketType::spot ? spot : futures) = adapter;
            service->registerAdapter(adapter, market);
        }
        cache->accounts.set({account(QStringLiteral("7"), QStringLiteral("Binance"))});
        cache->current = cache->accounts().first();
        bridge = &HomePresentationBridgeService::install();
        home = &locator.put<HomeController>(std::make_unique<HomeController>());
        home->showQuickTradeAlert = [this](bool error, const QString &title, const QString &message) {
            alerts.append({error, title, message});
        };
    }

    // A tile with candles closing at 64,000 and no trades seen yet.
    ChartTile openTile(const QString &symbol, const QString &type, std::optional<QString> mode = std::nullopt)
    {
        home->openChartWindow({.symbol = symbol,
                               .prefix = symbol.left(symbol.size() - 4),
                               .suffix = symbol.right(4),
                               .type = type,
                               .mode = mode});
        const ChartTile tile = home->chartWindows().last();
        EXPECT_TRUE(waitUntil([&] { return !tile->isLoading(); }));
        tile->klines.set({KLineEntity{63900, 64100, 63800, 64000, 10, 1'700'000'000'000}});
        return tile;
    }

    OrderRequest::Fields trade(const ChartTile &tile, OrderSide side, FakeOrderAdapter &adapter)
    {
        const qsizetype before = adapter.submitted.size();
        home->submitQuickTradeOrder(tile, side);
        EXPECT_TRUE(waitUntil([&] { return home->quickTradeSubmittingKeys.isEmpty(); }));
        EXPECT_EQ(adapter.submitted.size(), before + 1);
        return adapter.submitted.isEmpty() ? OrderRequest::Fields{} : adapter.submitted.last().fields();
    }

    // The tile's quick-trade pad on a home page shown offscreen.
    QuickTradePanel *showQuickTrade(HomePage &page, const ChartTile &tile)
    {
        page.resize(1400, 860);
        page.show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        auto *chart = static_cast<ChartWidget *>(page.chartPane());
        ChartTilePanel *panel = chart->board()->panelOf(HomeController::chartWindowKey(*tile));
        EXPECT_TRUE(panel && panel->chartView());
        return panel && panel->chartView() ? panel->chartView()->findChild<QuickTradePanel *>() : nullptr;
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    OrderConfigService *orderConfig = nullptr;
    HomePresentationBridgeService *bridge = nullptr;
    HomeController *home = nullptr;
    std::shared_ptr<FakeOrderAdapter> spot;
    std::shared_ptr<FakeOrderAdapter> futures;
    QList<Alert> alerts;
};

TEST_F(HomeQuickTradeTest, SpotAndFuturesOrdersCarryTheirAmountModeAndLeverage)
{
    const ChartTile spotTile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"));
    OrderRequest::Fields sent = trade(spotTile, OrderSide::buy, *spot);
    EXPECT_EQ(sent.platform, QStringLiteral("Binance"));
    EXPECT_EQ(sent.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(sent.marketType, OrderMarketType::spot);
    EXPECT_EQ(sent.type, OrderTypeKind::market);
    // The order service turns the quote amount into a base quantity at the reference price.
    EXPECT_DOUBLE_EQ(sent.quantity, 0.15 / 64000);
    EXPECT_EQ(sent.referencePrice, 64000); // no trade seen yet: the last close
    EXPECT_FALSE(sent.mode);
    EXPECT_FALSE(sent.extra.contains(QStringLiteral("lever")));
    EXPECT_EQ(sent.extra.value(QStringLiteral("quickTrade")), true);
    EXPECT_EQ(sent.extra.value(QStringLiteral("dataSource")), QStringLiteral("Binance"));
    EXPECT_EQ(spot->accounts.last().accountKey, QStringLiteral("id:7"));

    // A sell takes the price of the buy button (the last taker-buyer trade).
    spotTile->lastTakerBuyPrice.set(64010);
    spotTile->lastTakerSellPrice.set(63990);
    EXPECT_EQ(trade(spotTile, OrderSide::sell, *spot).referencePrice, 64010);
    EXPECT_EQ(trade(spotTile, OrderSide::buy, *spot).referencePrice, 63990);

    orderConfig->lever.set(200); // stored 200 is sent as 125 (the symbol allows 200)
    const ChartTile futuresTile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Futures"),
                                           QStringLiteral("USDT"));
    sent = trade(futuresTile, OrderSide::sell, *futures);
    EXPECT_EQ(sent.marketType, OrderMarketType::futures);
    EXPECT_DOUBLE_EQ(sent.quantity, 300.0 / 64000);
    EXPECT_EQ(sent.mode, QStringLiteral("USDT"));
    EXPECT_EQ(sent.extra.value(QStringLiteral("lever")), 125);
    for (const Alert &alert : alerts)
        ADD_FAILURE() << alert.message.toStdString();
}

TEST_F(HomeQuickTradeTest, TheCurrentAccountsDisableReasonIsNamedAndNothingIsSent)
{
    orderConfig->lever.set(50);
    const ChartTile doge = openTile(QStringLiteral("DOGEUSDT"), QStringLiteral("Futures"), QStringLiteral("USDT"));
    // Another account could trade it, but only the current account is used.
    cache->accounts.set({cache->accounts().first(), account(QStringLiteral("8"), QStringLiteral("Binance"))});
    home->submitQuickTradeOrder(doge, OrderSide::buy);
    ASSERT_TRUE(waitUntil([&] { return home->quickTradeSubmittingKeys.isEmpty(); }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message,
              QStringLiteral("No available accounts: Current leverage 50x exceeds the maximum leverage 20x"));
    EXPECT_TRUE(futures->submitted.isEmpty());

    const ChartTile eth = openTile(QStringLiteral("ETHUSDT"), QStringLiteral("Spot"));
    home->submitQuickTradeOrder(eth, OrderSide::buy);
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts[1].message, QStringLiteral("No available accounts: Unsupported spot pair: ETHUSDT"));

    cache->current.reset();
    home->submitQuickTradeOrder(eth, OrderSide::buy);
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 3; }));
    EXPECT_EQ(alerts[2].message, QStringLiteral("No available accounts"));
    EXPECT_TRUE(spot->submitted.isEmpty());
}

TEST_F(HomeQuickTradeTest, RejectionsAndFailuresAreReportedWithoutResending)
{
    const ChartTile tile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"));
    spot->reply = [](const OrderRequest &) {
        return OrderResult::fail(QStringLiteral("Insufficient balance"), QStringLiteral("Binance"),
                                 QStringLiteral("-2010"));
    };
    trade(tile, OrderSide::buy, *spot);
    spot->reply = [](const OrderRequest &) {
        return OrderResult::fail(QString(), QStringLiteral("Binance"), QStringLiteral("-1"));
    };
    trade(tile, OrderSide::buy, *spot);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[0].error);
    EXPECT_EQ(alerts[0].title, QStringLiteral("One-click trade order failed"));
    EXPECT_EQ(alerts[0].message, QStringLiteral("Insufficient balance"));
    EXPECT_EQ(alerts[1].message, QStringLiteral("Please try again later"));
    EXPECT_EQ(spot->submitted.size(), 2); // one each: nothing is resent

    // No price at all: nothing is sent.
    tile->klines.set({});
    home->submitQuickTradeOrder(tile, OrderSide::buy);
    ASSERT_TRUE(waitUntil([&] { return alerts.size() == 3; }));
    EXPECT_EQ(alerts[2].message, QStringLiteral("Current price is unavailable, unable to place order"));
}

TEST_F(HomeQuickTradeTest, ADoubleTapOnTheTilesBuyButtonSendsOneOrder)
{
    const ChartTile tile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"));
    tile->lastPrice.set(64000);
    HomePage page;
    home->showQuickTradeAlert = [this](bool error, const QString &title, const QString &message) {
        alerts.append({error, title, message});
    };
    QuickTradePanel *quick = showQuickTrade(page, tile);
    ASSERT_NE(quick, nullptr);
    // The second tap lands while the first trade's order mask shows.
    int masks = 0;
    home->showOrderMask = [&](bool shown) {
        if (shown && ++masks == 1)
            ui_events::click(quick->buySurface());
    };
    ui_events::click(quick->buySurface());
    ASSERT_TRUE(waitUntil([&] { return home->quickTradeSubmittingKeys.isEmpty(); }));
    EXPECT_EQ(spot->submitted.size(), 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QStringLiteral("Order is being submitted, please wait"));
}

TEST(HomeQuickTradeRules, AccountKeys)
{
    EXPECT_EQ(HomeQuickTrade::accountKey({{"id", 12}, {"platform", "OKX"}, {"name", "main"}}), QStringLiteral("id:12"));
    EXPECT_EQ(HomeQuickTrade::accountKey({{"platform", " OKX "}, {"name", "main "}}), QStringLiteral("OKX::main"));
}

} // namespace

// The price of each visible TP/SL line of a tile, keyed by its label.
static QMap<QString, double> tpSlLines(const ChartTile &tile)
{
    QMap<QString, double> prices;
    for (const LumtraTradeLinePtr &line : tile->tradeLines()) {
        if (line->visible()
            && (line->type() == LumtraTradeLineType::takeProfit || line->type() == LumtraTradeLineType::stopLoss))
            prices.insert(line->label(), line->price());
    }
    return prices;
}

TEST_F(HomeQuickTradeTest, APendingSpotTpSlChangeMovesTheLinesOfTheMatchingSpotTilesOnly)
{
    QVariantMap order{{"accountKey", "id:7"}, {"platform", "Bybit"},      {"symbol", "BTCUSDT"},    {"side", "Buy"},
                      {"price", 65000},       {"takeProfitPrice", 70000}, {"stopLossPrice", 60000}, {"orderId", "123"}};
    cache->current = account(QStringLiteral("7"), QStringLiteral("Bybit"));
    service->spotOpenOrders.set({order});
    const ChartTile btc = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"));
    const ChartTile eth = openTile(QStringLiteral("ETHUSDT"), QStringLiteral("Spot"));
    const QMap<QString, double> before{{"TP order(Long)", 70000}, {"SL order(Long)", 60000}};
    ASSERT_EQ(tpSlLines(btc), before);
    ASSERT_TRUE(tpSlLines(eth).isEmpty());

    // The modify use case reports (stop loss, take profit) through the bridge;
    // each price must land on its own line.
    const auto entity = std::make_shared<const TradeLineEntity>(TradeLineEntity::fromRaw(order));
    bridge->syncPendingSpotOpenOrderTradeLineOverrides(entity, 59000.0, 72000.0);
    const QMap<QString, double> moved{{"TP order(Long)", 72000}, {"SL order(Long)", 59000}};
    EXPECT_EQ(tpSlLines(btc), moved);
    EXPECT_TRUE(tpSlLines(eth).isEmpty());

    // A rebuild from the unchanged order lists keeps the pending prices (a sync
    // without prices only rebuilds the tile's lines).
    const auto rebuild = [&] { btc->syncPendingSpotOpenOrderTradeLineOverrides(entity); };
    service->spotOpenOrders.set({order});
    rebuild();
    EXPECT_EQ(tpSlLines(btc), moved);

    // A stop loss of 0 hides its line; a change of one side leaves the other alone.
    bridge->syncPendingSpotOpenOrderTradeLineOverrides(entity, 0.0, std::nullopt);
    EXPECT_EQ(tpSlLines(btc), (QMap<QString, double>{{"TP order(Long)", 72000}}));

    // A row for another symbol reaches no tile of BTCUSDT.
    QVariantMap other = order;
    other.insert(QStringLiteral("symbol"), QStringLiteral("SOLUSDT"));
    bridge->syncPendingSpotOpenOrderTradeLineOverrides(std::make_shared<const TradeLineEntity>(
                                                           TradeLineEntity::fromRaw(other)),
                                                       1.0, 2.0);
    EXPECT_EQ(tpSlLines(btc), (QMap<QString, double>{{"TP order(Long)", 72000}}));

    // Without an answer from the order lists the override lapses after 12 s.
    clock->advance(std::chrono::milliseconds(TradeLinePendingOverrideStore::kTtlMs + 1));
    rebuild();
    EXPECT_EQ(tpSlLines(btc), before);
}

TEST_F(HomeQuickTradeTest, TheDepthButtonOpensTheTilesDepthWindow)
{
    const ChartTile futuresTile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Futures"),
                                           QStringLiteral("USDT"));
    home->openDepthWindow(futuresTile, nullptr); // no depth window installed: nothing happens

    QList<ChartShortcutTarget> opened;
    auto &actions = WindowShortcutActions::instance();
    const auto previous = actions.showDepth;
    actions.showDepth = [&opened](QWidget *, ChartShortcutTarget target) -> QCoro::Task<> {
        opened.append(target);
        co_return;
    };
    home->openDepthWindow(futuresTile, nullptr);
    home->openDepthWindow(openTile(QStringLiteral("ethusdt"), QStringLiteral("Spot")), nullptr);
    actions.showDepth = previous;

    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(opened[0].marketType, QStringLiteral("Futures"));
    EXPECT_EQ(opened[0].mode, QStringLiteral("USDT"));
    EXPECT_EQ(opened[0].prefix, QStringLiteral("BTC"));
    EXPECT_EQ(opened[1].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(opened[1].marketType, QStringLiteral("Spot"));
    EXPECT_FALSE(opened[1].mode);
}

namespace {

// The amount field of a tile's quick-trade panel: text that is no number
// disables both sides, so a tap sends nothing; a typed amount of 0 (or a
// negative one, which the field takes as 0) means "no amount" and orders the
// default.
TEST_F(HomeQuickTradeTest, AnAmountThatIsNoNumberSendsNothingAndZeroOrdersTheDefault)
{
    const ChartTile tile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"));
    tile->lastPrice.set(64000);
    HomePage page;
    QuickTradePanel *quick = showQuickTrade(page, tile);
    ASSERT_NE(quick, nullptr);
    QLineEdit *field = quick->amountField();

    for (const char *text : {"abc", "", "1,2x"}) {
        SCOPED_TRACE(text);
        field->setText(QString());
        Q_EMIT field->textEdited(QString::fromLatin1(text)); // as typed
        ui_events::click(quick->buySurface());
        ui_events::click(quick->sellSurface());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(home->quickTradeSubmittingKeys.isEmpty());
        EXPECT_TRUE(spot->submitted.isEmpty());
    }

    Q_EMIT field->textEdited(QStringLiteral("-5"));
    EXPECT_DOUBLE_EQ(tile->quickTradeAmount(), 0);
    ui_events::click(quick->buySurface());
    ASSERT_TRUE(waitUntil([&] { return spot->submitted.size() == 1 && home->quickTradeSubmittingKeys.isEmpty(); }));
    EXPECT_DOUBLE_EQ(spot->submitted.last().fields().quantity, 0.15 / 64000);

    Q_EMIT field->textEdited(QStringLiteral("25"));
    EXPECT_DOUBLE_EQ(tile->quickTradeAmount(), 25);
    ui_events::click(quick->sellSurface());
    ASSERT_TRUE(waitUntil([&] { return spot->submitted.size() == 2 && home->quickTradeSubmittingKeys.isEmpty(); }));
    EXPECT_DOUBLE_EQ(spot->submitted.last().fields().quantity, 25.0 / 64000);
}

} // namespace

namespace {

// The pad's tooltip says what a futures amount sends when the market step
// floors it, and says nothing when the amount goes as typed.
TEST_F(HomeQuickTradeTest, ThePadsTooltipSaysTheRoundedAmount)
{
    config->futuresSymbolCatalog.set(
        {{{"platform", "Binance"},
          {"symbol", "BTCUSDT"},
          {"mode", "USDT"},
          {"max_lever", "200"},
          {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.001"}}},
                                {"MARKET_LOT_SIZE", QVariantMap{{"stepSize", "0.001"}}}}}}});
    const ChartTile tile = openTile(QStringLiteral("BTCUSDT"), QStringLiteral("Futures"), QStringLiteral("USDT"));
    tile->lastPrice.set(64000);
    HomePage page;
    QuickTradePanel *quick = showQuickTrade(page, tile);
    ASSERT_NE(quick, nullptr);
    QLineEdit *field = quick->amountField();

    struct Case {
        const char *typed;
        QString tooltip;
    };
    const Case cases[] = {
        {"300", QStringLiteral("Rounded down to the 0.001 BTC step: sends 0.004 BTC \u2248 256.00 USDT")},
        {"256", QString()},
        {"abc", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        field->setText(QString::fromLatin1(c.typed));
        Q_EMIT field->textEdited(QString::fromLatin1(c.typed)); // as typed
        EXPECT_EQ(field->toolTip(), c.tooltip);
        EXPECT_EQ(quick->buySurface()->toolTip(), c.tooltip);
        EXPECT_EQ(quick->sellSurface()->toolTip(), c.tooltip);
    }
}

} // namespace
