#include "core/exchange_kit/decimal_step.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/trading/trade_line_interaction.h"
#include "core/trading/unavailable_order_modification.h"
#include "tests/core/trading/trading_test_support.h"
#include "tests/support/task_runner.h"

#include <QTemporaryDir>

namespace {

using testing_support::runTask;

class RecordingMutationGateway final : public TradeLineMutationGateway {
public:
    QCoro::Task<OrderResult> cancelOpenOrder(QString accountKey, bool futures, TradeLineEntity order) override
    {
        calls.append(QStringLiteral("cancel %1 %2 %3").arg(accountKey).arg(futures).arg(order.orderId()));
        co_return reply;
    }
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString accountKey, bool clearTakeProfit, TradeLineEntity order,
                                                       QString symbol) override
    {
        calls.append(QStringLiteral("clearLeg %1 tp=%2 %3 %4")
                         .arg(accountKey)
                         .arg(clearTakeProfit)
                         .arg(order.orderId(), symbol));
        co_return reply;
    }
    QCoro::Task<OrderResult> modifyTpSlPrice(bool futures, bool takeProfit, TradeLineResolvedTarget target,
                                             double newPrice) override
    {
        calls.append(QStringLiteral("modifyTpSl %1 tp=%2 %3 %4")
                         .arg(futures)
                         .arg(takeProfit)
                         .arg(target.debugType())
                         .arg(DecimalStep::plainText(newPrice)));
        co_return reply;
    }
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, bool futures, TradeLineEntity order,
                                                   double newPrice) override
    {
        calls.append(
            QStringLiteral("modifyLimit %1 %2 %3 %4").arg(accountKey).arg(futures).arg(order.orderId()).arg(newPrice));
        if (throwText)
            throw std::runtime_error(throwText);
        co_return reply;
    }

    QStringList calls;
    const char *throwText = nullptr;
    OrderResult reply = OrderResult::ok(QStringLiteral("BINANCE"));
};

// Records every callback in order.
class RecordingHost final : public TradeLineHost {
public:
    void rememberOverride(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine) override
    {
        log.append(QStringLiteral("remember %1->%2%3")
                       .arg(DecimalStep::plainText(previousLine->price()))
                       .arg(DecimalStep::plainText(nextLine->price()))
                       .arg(nextLine->visible() ? "" : " hidden"));
    }
    void clearOverride(const LumtraTradeLine &line) override
    {
        log.append(QStringLiteral("clear %1").arg(line.price()));
    }
    void setPendingSpotOpenOrderTpSl(const TradeLineEntity &, std::optional<double> tp,
                                     std::optional<double> sl) override
    {
        const auto text = [](std::optional<double> v) {
            return v ? DecimalStep::plainText(*v) : QStringLiteral("none");
        };
        log.append(QStringLiteral("pending tp=%1 sl=%2").arg(text(tp), text(sl)));
    }
    void clearPendingSpotOpenOrderTpSl(const TradeLineEntity &, bool clearTp, bool clearSl) override
    {
        log.append(QStringLiteral("clearPending tp=%1 sl=%2").arg(clearTp).arg(clearSl));
    }
    void syncPendingSpotOpenOrderTradeLineOverrides(const TradeLineEntity &, double tp, double sl) override
    {
        log.append(QStringLiteral("syncPending tp=%1 sl=%2").arg(tp).arg(sl));
    }
    void syncTradeLines() override { log.append(QStringLiteral("sync")); }
    void showLoading(const QString &text) override { log.append(QStringLiteral("loading ") + text); }
    void hideLoading() override { log.append(QStringLiteral("hideLoading")); }
    QCoro::Task<> showError(QString message) override
    {
        log.append(QStringLiteral("error ") + message);
        co_return;
    }
    void clearDraggingOriginal(int index) override { log.append(QStringLiteral("clearDragging %1").arg(index)); }
    void removeLocalLine(int index) override { log.append(QStringLiteral("removeLocal %1").arg(index)); }
    void playCue(TradeLineCue cue) override
    {
        log.append(cue == TradeLineCue::error          ? QStringLiteral("cue error")
                   : cue == TradeLineCue::openPosition ? QStringLiteral("cue open")
                                                       : QStringLiteral("cue close"));
    }

    QStringList log;
};

class TradeLineInteractionTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->current = account(QStringLiteral("7"), QStringLiteral("Binance"));
        TradeLineInteractionCoordinator::setMutationUseCase(std::make_shared<TradeLineMutationUseCase>(gateway));
        // The symbol list as Binance's filters give it.
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->spotSymbolCatalog.set(
            {QVariantMap{{"platform", "Binance"},
                         {"symbol", "BTCUSDT"},
                         {"type", "Spot"},
                         {"extra", QVariantMap{{"PRICE_FILTER", QVariantMap{{"tickSize", "0.01000000"}}}}}}});
    }
    void TearDown() override
    {
        TradeLineInteractionCoordinator::setMutationUseCase(nullptr);
        OrderServiceFixture::TearDown();
    }

    void commit(const LumtraTradeLinePtr &previous, double newPrice)
    {
        const LumtraTradeLinePtr next = previous->copyWith(newPrice);
        runTask(TradeLineInteractionCoordinator::commitTradeLine(host, spot, lines(), {0, previous, next}, previous));
    }
    void remove(const LumtraTradeLinePtr &line)
    {
        runTask(TradeLineInteractionCoordinator::removeTradeLine(host, spot, lines(), {0, line}));
    }
    QList<LumtraTradeLinePtr> lines() const { return TradeLineFacade::buildLines(spot.query()); }
    LumtraTradeLinePtr lineOf(LumtraTradeLineType type) const
    {
        for (const LumtraTradeLinePtr &line : lines()) {
            if (line->type() == type)
                return line;
        }
        return nullptr;
    }
    void putBinanceSpotOrder()
    {
        service->spotOpenOrders.set({row({{"accountKey", "id:7"},
                                          {"platform", "Binance"},
                                          {"symbol", "BTCUSDT"},
                                          {"side", "BUY"},
                                          {"type", "LIMIT"},
                                          {"price", 100},
                                          {"orderId", "55"},
                                          {"pendingAttachTpSl", true},
                                          {"takeProfitPrice", 110},
                                          {"stopLossPrice", 90}})});
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    RecordingMutationGateway gateway;
    RecordingHost host;
    const TradeLineInteractionContext spot{QStringLiteral("BTCUSDT"), QStringLiteral("SPOT"), QString(),
                                           QStringLiteral("home")};
};

TEST_F(TradeLineInteractionTest, RemovingTheStopLossOfABinanceSpotOrderKeepsTheTakeProfit)
{
    putBinanceSpotOrder();
    remove(lineOf(LumtraTradeLineType::stopLoss));
    EXPECT_EQ(gateway.calls, QStringList({"clearLeg id:7 tp=0 55 BTCUSDT"}));
    EXPECT_EQ(host.log, QStringList({"pending tp=110 sl=0", "syncPending tp=110 sl=0",
                                     "loading Modifying take profit / stop loss...", "remember 90->0 hidden", "sync",
                                     "cue open", "hideLoading", "clearDragging 0"}));
}

TEST_F(TradeLineInteractionTest, ALimitMoveKeepsTheExchangesPriceAndPinsItsTpSlLines)
{
    putBinanceSpotOrder();
    gateway.reply = OrderResult::ok(QStringLiteral("BINANCE"), QVariantMap{{"__localNewPrice", "101.5"}});
    commit(lineOf(LumtraTradeLineType::limitOrder), 101.47);
    EXPECT_EQ(gateway.calls, QStringList({"modifyLimit id:7 0 55 101.47"}));
    EXPECT_EQ(host.log, QStringList({"remember 100->101.47", "remember 110->110", "remember 90->90",
                                     "loading Modifying order...", "hideLoading", "remember 100->101.5", "cue open"}));
}

// A pointer drops a line between ticks: the order goes to the nearest tick and
// the line shows that price; with the tick unknown nothing is sent.
TEST_F(TradeLineInteractionTest, ADroppedLimitPriceGoesToTheNearestTickOrNowhere)
{
    putBinanceSpotOrder();
    commit(lineOf(LumtraTradeLineType::limitOrder), 101.474999);
    commit(lineOf(LumtraTradeLineType::limitOrder), 101.475);
    EXPECT_EQ(gateway.calls, QStringList({"modifyLimit id:7 0 55 101.47", "modifyLimit id:7 0 55 101.48"}));
    EXPECT_EQ(host.log.mid(0, 2), QStringList({"remember 100->101.47", "sync"}));

    gateway.calls.clear();
    host.log.clear();
    config->spotSymbolCatalog.set({});
    commit(lineOf(LumtraTradeLineType::limitOrder), 101.474999);
    EXPECT_TRUE(gateway.calls.isEmpty());
    EXPECT_EQ(host.log, QStringList({"clear 100", "cue error",
                                     "error The price tick of BTCUSDT is not loaded yet, so the order was not "
                                     "changed. Try again once the symbol list has loaded",
                                     "sync"}));
}

// Take-profit and stop-loss lines land on the tick as order lines do: the
// nearest tick in exact decimals (a large price with a fine tick keeps its
// digits), the line shown there; with the tick unknown nothing is sent.
TEST_F(TradeLineInteractionTest, ADroppedTpSlPriceGoesToTheNearestTickOrNowhere)
{
    struct Case {
        const char *tick;
        LumtraTradeLineType type;
        double dropped;
        const char *sent; // empty: nothing sent
        QStringList log;  // the host's first steps
    };
    const QStringList tpSent{"remember 110->120.01", "sync", "pending tp=120.01 sl=90"};
    const QStringList slSent{"remember 90->89.5", "sync", "pending tp=110 sl=89.5"};
    const QStringList fine{"remember 110->98765.43210988", "sync", "pending tp=98765.43210988 sl=90"};
    const QStringList unknown{"clear 110", "cue error"};
    for (const Case &c : {
             Case{"0.01000000", LumtraTradeLineType::takeProfit, 120.005, "modifyTpSl 0 tp=1 order 120.01", tpSent},
             Case{"0.5", LumtraTradeLineType::stopLoss, 89.74, "modifyTpSl 0 tp=0 order 89.5", slSent},
             Case{"0.00000001", LumtraTradeLineType::takeProfit, 98765.432109876,
                  "modifyTpSl 0 tp=1 order 98765.43210988", fine},
             Case{"", LumtraTradeLineType::takeProfit, 120.004, "", unknown},
         }) {
        SCOPED_TRACE(c.dropped);
        gateway.calls.clear();
        host.log.clear();
        QVariantMap row{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"type", "Spot"}};
        if (*c.tick)
            row.insert("extra", QVariantMap{{"PRICE_FILTER", QVariantMap{{"tickSize", c.tick}}}});
        config->spotSymbolCatalog.set({row});
        putBinanceSpotOrder();
        commit(lineOf(c.type), c.dropped);
        EXPECT_EQ(gateway.calls, *c.sent ? QStringList{c.sent} : QStringList{});
        EXPECT_EQ(host.log.mid(0, c.log.size()), c.log) << host.log.join(" / ").toStdString();
    }
}

// The progress card is down before the alert: it would hold the window's
// input, so the alert could never be confirmed.
TEST_F(TradeLineInteractionTest, AFailedChangeIsWithdrawnInOrder)
{
    putBinanceSpotOrder();
    gateway.reply = OrderResult::fail(QString(), QStringLiteral("BINANCE"), QStringLiteral("x"));
    commit(lineOf(LumtraTradeLineType::takeProfit), 120);
    EXPECT_EQ(gateway.calls, QStringList({"modifyTpSl 0 tp=1 order 120"}));
    EXPECT_EQ(host.log, QStringList({"pending tp=120 sl=90", "syncPending tp=120 sl=90",
                                     "loading Modifying take profit / stop loss...", "hideLoading", "clear 110",
                                     "clearPending tp=1 sl=0", "syncPending tp=110 sl=90", "cue error",
                                     "error Failed to modify take profit / stop loss", "sync"}));
}

TEST_F(TradeLineInteractionTest, AThrowingChangeShowsTheErrorText)
{
    putBinanceSpotOrder();
    gateway.throwText = "socket closed";
    commit(lineOf(LumtraTradeLineType::limitOrder), 105);
    EXPECT_EQ(host.log.mid(3), QStringList({"loading Modifying order...", "hideLoading", "clear 100", "cue error",
                                            "error socket closed", "sync"}));
}

TEST_F(TradeLineInteractionTest, LinesThatReachNoOrderSendNothing)
{
    putBinanceSpotOrder();
    const LumtraTradeLinePtr limit = lineOf(LumtraTradeLineType::limitOrder);
    service->spotOpenOrders.set({});
    commit(limit, 105);
    EXPECT_TRUE(gateway.calls.isEmpty());
    EXPECT_EQ(host.log, QStringList({"clear 100", "cue error", "error Failed to modify order", "sync"}));

    // An order row without an account key is never acted on.
    host.log.clear();
    putBinanceSpotOrder();
    const LumtraTradeLinePtr tp = lineOf(LumtraTradeLineType::takeProfit);
    cache->current.reset();
    commit(tp, 120);
    EXPECT_TRUE(gateway.calls.isEmpty());
    EXPECT_EQ(host.log,
              QStringList({"clear 110", "cue error", "error Failed to modify take profit / stop loss", "sync"}));

    // A removed line whose order is gone is deleted locally; entry lines never move anything.
    host.log.clear();
    cache->current = account(QStringLiteral("7"), QStringLiteral("Binance"));
    service->spotOpenOrders.set({});
    runTask(TradeLineInteractionCoordinator::removeTradeLine(host, spot, {tp}, {0, tp}));
    runTask(TradeLineInteractionCoordinator::removeTradeLine(host, spot, {tp}, {1, tp}));
    EXPECT_EQ(host.log, QStringList({"removeLocal 0"}));
    host.log.clear();
    const LumtraTradeLinePtr entry = TradeLineBuilder::buildLine("p", "Entry", LumtraTradeLineType::entry, 1);
    runTask(
        TradeLineInteractionCoordinator::commitTradeLine(host, spot, {entry}, {0, entry, entry->copyWith(2.0)}, entry));
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(TradeLineInteractionTest, CancellingAWholeOrderAndMissingAccounts)
{
    service->spotOpenOrders.set({row({{"accountKey", "id:7"},
                                      {"platform", "Bybit"},
                                      {"symbol", "BTCUSDT"},
                                      {"side", "Buy"},
                                      {"price", 100},
                                      {"orderId", "56"},
                                      {"takeProfitPrice", 110}})});
    remove(lineOf(LumtraTradeLineType::takeProfit));
    EXPECT_EQ(gateway.calls, QStringList({"cancel id:7 0 56"}));
    EXPECT_EQ(host.log,
              QStringList({"loading Cancelling order...", "clear 110", "sync", "hideLoading", "clearDragging 0"}));

    const TradeLineEntity orphan = TradeLineEntity::fromRaw(row({{"platform", "okx"}}));
    TradeLineMutationUseCase useCase(gateway);
    const OrderResult refused = runTask(
        useCase.modifyTpSlPrice(true, true, TradeLineResolvedTarget::position(orphan), 1));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.requestId, "trade-line-target-account-key-missing");
    EXPECT_EQ(refused.platform, "OKX");
    EXPECT_EQ(TradeLineInteractionCoordinator::resolveCommittedTradeLinePrice(
                  OrderResult::ok("X", QVariantMap{{"__localNewPrice", -1}}), 7),
              7);
}

// What a gesture asks of the order and which cue it plays follow the order's
// exchange: a removed spot take-profit line clears that leg or cancels the
// order, an accepted drag cues an open position, a futures cancel may cue a
// close.
TEST_F(TradeLineInteractionTest, GesturesFollowTheOrdersExchange)
{
    struct Case {
        const char *platform;
        const char *spotRemoval; // the gateway call
        bool cuesDrag;
        bool cuesFuturesCancel;
    };
    const TradeLineInteractionContext futures{QStringLiteral("BTCUSDT"), QStringLiteral("FUTURES"), QString(),
                                              QStringLiteral("home")};
    for (const Case &c : {
             Case{"Binance", "clearLeg id:7 tp=1 55 BTCUSDT", true, false},
             Case{"OKX", "clearLeg id:7 tp=1 55 BTCUSDT", true, true},
             Case{"Bybit", "cancel id:7 0 55", true, false},
             Case{"Bitget", "cancel id:7 0 55", true, false},
             Case{"HTX", "cancel id:7 0 55", false, false},
         }) {
        SCOPED_TRACE(c.platform);
        const QString platform = QString::fromLatin1(c.platform);
        cache->current = account(QStringLiteral("7"), platform);
        config->spotSymbolCatalog.set(
            {QVariantMap{{"platform", platform}, {"symbol", "BTCUSDT"}, {"type", "Spot"}, {"price_place", "2"}}});
        const QVariantMap order = row({{"accountKey", "id:7"},
                                       {"platform", platform},
                                       {"symbol", "BTCUSDT"},
                                       {"side", "BUY"},
                                       {"type", "LIMIT"},
                                       {"price", 100},
                                       {"orderId", "55"},
                                       {"takeProfitPrice", 110}});
        service->spotOpenOrders.set({order});
        gateway.calls.clear();
        remove(lineOf(LumtraTradeLineType::takeProfit));
        EXPECT_EQ(gateway.calls, QStringList{c.spotRemoval});

        service->spotOpenOrders.set({order});
        host.log.clear();
        commit(lineOf(LumtraTradeLineType::limitOrder), 101);
        EXPECT_EQ(host.log.contains("cue open"), c.cuesDrag) << host.log.join(" / ").toStdString();

        service->futuresOpenOrders.set({order});
        host.log.clear();
        gateway.calls.clear();
        QList<LumtraTradeLinePtr> futuresLines = TradeLineFacade::buildLines(futures.query());
        const auto tp = std::find_if(futuresLines.cbegin(), futuresLines.cend(), [](const LumtraTradeLinePtr &line) {
            return line->type() == LumtraTradeLineType::takeProfit;
        });
        ASSERT_NE(tp, futuresLines.cend());
        runTask(TradeLineInteractionCoordinator::removeTradeLine(host, futures, futuresLines, {0, *tp}));
        EXPECT_EQ(gateway.calls, QStringList{"cancel id:7 1 55"});
        EXPECT_EQ(host.log.contains("cue close"), c.cuesFuturesCancel) << host.log.join(" / ").toStdString();
        service->futuresOpenOrders.set({});
    }
}

TEST_F(TradeLineInteractionTest, PendingDisplayReachesTheHomeDataList)
{
    const TradeLineEntity row = TradeLineEntity::fromRaw(::row({{"orderId", "1"}}));
    TradeLinePendingDisplayBridge::setSpotOpenOrderTpSl(row, 90, 110); // no home page: nothing happens
    auto &bridge = HomePresentationBridgeService::install();
    QStringList seen;
    DataListPresentation list;
    list.setPendingSpotOpenOrderTpSl = [&seen](const QVariantMap &r, std::optional<double> tp,
                                               std::optional<double> sl) {
        seen.append(QStringLiteral("set %1 tp=%2 sl=%3")
                        .arg(r.value("orderId").toString())
                        .arg(tp.value_or(-1))
                        .arg(sl.value_or(-1)));
    };
    list.clearPendingSpotOpenOrderTpSl = [&seen](const QVariantMap &, bool clearTp, bool clearSl) {
        seen.append(QStringLiteral("clear tp=%1 sl=%2").arg(clearTp).arg(clearSl));
    };
    bridge.registerDataListPresentation(list);
    TradeLinePendingDisplayBridge::setSpotOpenOrderTpSl(row, 90, 110);
    TradeLinePendingDisplayBridge::clearSpotOpenOrderTpSl(row, true, false);
    EXPECT_EQ(seen, QStringList({"set 1 tp=110 sl=90", "clear tp=1 sl=0"}));
}

} // namespace

namespace {

// Until the order modification layer is built, the stand-in refuses every
// gesture with a message the user understands, and nothing is sent.
TEST_F(TradeLineInteractionTest, TheStandInGatewayRefusesWithItsMessage)
{
    UnavailableOrderModification standIn;
    TradeLineInteractionCoordinator::setMutationUseCase(std::make_shared<TradeLineMutationUseCase>(standIn));
    putBinanceSpotOrder();
    commit(lineOf(LumtraTradeLineType::limitOrder), 105);
    EXPECT_TRUE(
        host.log.contains("error Changing orders from the chart and the lists is not available in this version"))
        << host.log.join(", ").toStdString();
    EXPECT_TRUE(host.log.contains("clear 100"));

    const OrderResult refused = runTask(
        standIn.clearSpotOpenOrderTpSlLeg("id:7", true, TradeLineEntity::fromRaw(row({{"platform", "Binance"}})),
                                          "BTCUSDT"));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.code(), "order-modification-unavailable");
}

} // namespace
