// Take-profit/stop-loss drags arriving through the trade-line gateway: the
// entry's checks in their order, the routing by target and by the account's
// exchange, the Bybit position path, and what the gateway hands on.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/modify/trade_line_modify_paths.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trade_line_mutation_gateway.h"
#include "exchanges/binance/modify/binance_trade_line_modifier.h"
#include "exchanges/bybit/modify/bybit_trade_line_modifier.h"
#include "exchanges/htx/modify/htx_trade_line_modifier.h"
#include "exchanges/okx/modify/okx_trade_line_modifier.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/recording_trade_line_modifier.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testing_support::runTask;
using T = TradeLineTarget;
using trade_line_test::ModifierLog;
using trade_line_test::RecordingModifiers;
using trade_line_test::TpSlRoute;

// Records the spot take-profit/stop-loss edits handed to an exchange's
// editor, with the editor's platform, and accepts them.
class RecordingSpotTpSlEditor final : public TpSlEditor {
public:
    struct Call {
        QString platform;
        OpenOrderTpSlEdit edit;
    };

    explicit RecordingSpotTpSlEditor(QString platform, QList<Call> &calls)
        : m_platform(std::move(platform)), m_calls(calls)
    {
    }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override
    {
        m_calls.append({m_platform, std::move(edit)});
        co_return OrderResult::ok(m_platform);
    }

private:
    QString m_platform;
    QList<Call> &m_calls;
};

class RecordingCancelAdapter final : public OrderPlatformAdapter {
public:
    explicit RecordingCancelAdapter(QString platform) : m_platform(std::move(platform)) {}
    QString platform() const override { return m_platform; }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest) override
    {
        co_return OrderResult::fail(QStringLiteral("not scripted"), m_platform, QStringLiteral("x"));
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("orderId"), row.value("orderId")}};
    }
    QList<QVariantMap> cancelled;

private:
    QString m_platform;
};

class TradeLineModifyEntryTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        modifiers = std::make_unique<RecordingModifiers>();
        paths = &modifiers->log;
    }

    QString addAccount(const QString &id, const QString &platform)
    {
        QVariantMap row = account(id, platform);
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(row); });
        return QStringLiteral("id:") + id;
    }

    OrderResult drag(const QString &key, bool futures, bool position, bool takeProfit, const QVariantMap &row,
                     double price)
    {
        return runTask(TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, key, futures, position, takeProfit,
                                                                         row, price));
    }

    void TearDown() override
    {
        modifiers.reset();
        OrderServiceFixture::TearDown();
    }

    std::unique_ptr<RecordingModifiers> modifiers;
    ModifierLog *paths = nullptr;
};

const QVariantMap kOrder{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"orderId", "7"}};

TEST_F(TradeLineModifyEntryTest, ChecksRunInOrderAndTheFirstFailingOneDecides)
{
    const QString key = addAccount("1", "Binance");
    struct Case {
        const char *name;
        QString key;
        QVariantMap row;
        double price;
        bool takeProfit;
        const char *code;
        const char *message;
        const char *platform;
    };
    const QVariantMap noSymbol{{"platform", "Bybit"}, {"orderId", "7"}};
    const QVariantMap emptySymbol{{"platform", "OKX"}, {"symbol", ""}, {"instId", "BTC-USDT"}};
    const QList<Case> cases{
        {"unknown account before the price", "id:9", noSymbol, 0, true, "account-not-found", "Account not found",
         "Bybit"},
        {"price 0 before the symbol", key, noSymbol, 0, true, "price-invalid", "invalid_take_profit_price", "Binance"},
        {"negative stop-loss", key, kOrder, -1, false, "price-invalid", "invalid_stop_loss_price", "Binance"},
        {"NaN price", key, kOrder, std::nan(""), true, "price-invalid", "invalid_take_profit_price", "Binance"},
        {"present empty symbol beside instId", key, emptySymbol, 10, true, "symbol-empty", "Missing trading pair",
         "Binance"},
        {"no symbol at all", key, noSymbol, 10, false, "symbol-empty", "Missing trading pair", "Binance"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = drag(c.key, true, false, c.takeProfit, c.row, c.price);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        const QString message = QLatin1String(c.message).startsWith(QLatin1String("invalid_"))
                                    ? i18n(QLatin1String(c.message))
                                    : QString::fromLatin1(c.message);
        EXPECT_EQ(result.message, message);
        EXPECT_EQ(result.platform, QLatin1String(c.platform));
    }
    EXPECT_NE(i18n(QStringLiteral("invalid_take_profit_price")), i18n(QStringLiteral("invalid_stop_loss_price")));
    EXPECT_TRUE(paths->routes.isEmpty()); // nothing reaches a path before every check passed

    // "rawSymbol" stands in for a missing "symbol".
    EXPECT_TRUE(drag(key, true, false, true, {{"rawSymbol", " ETHUSDT "}}, 10).success);
    EXPECT_EQ(paths->changes.last().symbol, QStringLiteral("ETHUSDT"));
}

TEST_F(TradeLineModifyEntryTest, RoutesByTargetAndByTheAccountsExchange)
{
    struct Case {
        const char *accountPlatform;
        bool futures;
        bool position;
        QVariantMap row;
        std::optional<TpSlRoute> route; // none: refused with `code`
        const char *code;
    };
    const QVariantMap htxTrigger{{"platform", "HTX"}, {"symbol", "btcusdt"}, {"stopPrice", "30"}};
    const QVariantMap htxPlain{{"platform", "HTX"}, {"symbol", "btcusdt"}, {"price", "30"}};
    const QVariantMap htxFuturesTrigger{{"platform", "HTX"},
                                        {"symbol", "BTC-USDT"},
                                        {"triggerPrice", 30},
                                        {"mode", "USDT"}};
    const QVariantMap htxZeroTrigger{{"platform", "HTX"},
                                     {"symbol", "btcusdt"},
                                     {"triggerPrice", 0},
                                     {"stopPrice", 30}};
    const QList<Case> cases{
        {"Binance", true, false, kOrder, TpSlRoute{"BINANCE", T::futuresOpenOrder}, ""},
        {"ByBit", true, false, kOrder, TpSlRoute{"BYBIT", T::futuresOpenOrder}, ""},
        {" okx ", true, false, kOrder, TpSlRoute{"OKX", T::futuresOpenOrder}, ""},
        {"HTX", true, false, kOrder, TpSlRoute{"HTX", T::futuresOpenOrder}, ""},
        {"Bitget", true, false, kOrder, TpSlRoute{"BITGET", T::futuresOpenOrder}, ""},
        {"Kraken", true, false, kOrder, std::nullopt, "open-order-tpsl-not-supported"},
        {"Binance", true, true, kOrder, TpSlRoute{"BINANCE", T::futuresPosition}, ""},
        {"OKX", true, true, kOrder, TpSlRoute{"OKX", T::futuresPosition}, ""},
        {"HTX", true, true, kOrder, TpSlRoute{"HTX", T::futuresPosition}, ""},
        {"bitget", true, true, kOrder, TpSlRoute{"BITGET", T::futuresPosition}, ""},
        {"Kraken", true, true, kOrder, std::nullopt, "position-tpsl-not-supported"},
        {"Binance", false, true, kOrder, std::nullopt, "spot-position-tpsl-not-supported"},
        {"Bitget", false, false, kOrder, TpSlRoute{"BITGET", T::spotOpenOrder}, ""},
        {"Binance", false, false, kOrder, TpSlRoute{"BINANCE", T::spotOpenOrder}, ""},
        {"ByBit", false, false, kOrder, TpSlRoute{"BYBIT", T::spotOpenOrder}, ""},
        {"OKX", false, false, kOrder, TpSlRoute{"OKX", T::spotOpenOrder}, ""},
        {"HTX", false, false, htxTrigger, std::nullopt, "htx-spot-trigger-main-tpsl-not-supported"},
        {"HTX", false, false, htxPlain, std::nullopt, "spot-open-order-tpsl-not-supported"},
        {"HTX", false, false, htxZeroTrigger, std::nullopt, "spot-open-order-tpsl-not-supported"},
        {"HTX", false, false, htxFuturesTrigger, std::nullopt, "spot-open-order-tpsl-not-supported"},
        {"Kraken", false, false, kOrder, std::nullopt, "spot-open-order-tpsl-not-supported"},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 futures=%2 position=%3")
                         .arg(c.accountPlatform)
                         .arg(c.futures)
                         .arg(c.position)
                         .toStdString());
        const QString key = addAccount(QString::number(++id), QLatin1String(c.accountPlatform));
        paths->routes.clear();
        paths->changes.clear();
        const OrderResult result = drag(key, c.futures, c.position, false, c.row, 12.5);
        const QString trimmed = QString::fromLatin1(c.accountPlatform).trimmed();
        EXPECT_EQ(result.platform, trimmed); // the account's own text, never the row's
        if (!c.route) {
            EXPECT_EQ(result.code(), QLatin1String(c.code));
            EXPECT_FALSE(result.message.value_or(QString()).isEmpty());
            EXPECT_TRUE(paths->routes.isEmpty());
            continue;
        }
        ASSERT_EQ(paths->routes.size(), 1);
        EXPECT_EQ(paths->routes.first(), *c.route);
        const TradeLineTpSlChange &change = paths->changes.first();
        EXPECT_EQ(change.accountKey, key);
        EXPECT_EQ(change.platform, trimmed);
        EXPECT_EQ(change.newPrice, 12.5);
        EXPECT_FALSE(change.takeProfit);
        EXPECT_EQ(change.row, c.row);
        EXPECT_EQ(change.account.value("platform").toString(), QLatin1String(c.accountPlatform));
    }
}

using TradeLineModifyWithoutPathsTest = OrderServiceFixture;

TEST_F(TradeLineModifyWithoutPathsTest, ExchangesWithoutTheirPathsRefuseAndSendNothing)
{
    // An exchange the modification paths do not know (Binance has its own paths now).
    cache->accounts.set({account("1", "Kraken")});
    const QString key = QStringLiteral("id:1");
    const auto drag = [&](bool futures, bool position) {
        return runTask(
            TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, key, futures, position, true, kOrder, 10));
    };

    const OrderResult order = drag(true, false);
    EXPECT_EQ(order.code(), QStringLiteral("open-order-tpsl-not-supported"));
    EXPECT_EQ(order.message, i18n(QStringLiteral("current_platform_does_not_support_dragging_to_modify_order_tp_sl")));
    EXPECT_EQ(drag(true, true).code(), QStringLiteral("position-tpsl-not-supported"));
    EXPECT_EQ(drag(false, false).code(), QStringLiteral("spot-open-order-tpsl-not-supported"));
}

TEST_F(TradeLineModifyEntryTest, BybitPositionsAreCuedAndPatchedOnlyWhenAccepted)
{
    const QString key = addAccount("1", "ByBit");
    const QVariantMap position{{"accountKey", key},      {"platform", "Bybit"}, {"symbol", "BTCUSDT"},
                               {"positionSide", "LONG"}, {"qty", 1.0},          {"takeProfitPrice", 110.0},
                               {"stopLossPrice", 95.0}};
    service->futuresPositions.set({position});

    paths->oneRequestReply = OrderResult::fail(QStringLiteral("price too close"), QStringLiteral("ByBit"),
                                               QStringLiteral("tpsl-update-failed"));
    const OrderResult refused = drag(key, true, true, false, position, 90);
    EXPECT_EQ(refused.code(), QStringLiteral("tpsl-update-failed"));
    EXPECT_EQ(paths->routes, (QList<TpSlRoute>{{"BYBIT", T::futuresPosition}}));
    EXPECT_EQ(service->futuresPositions.value().first(), position);
    EXPECT_TRUE(service->cueBook().pendingCues().isEmpty());

    paths->oneRequestReply = OrderResult::ok(QStringLiteral("ByBit"));
    EXPECT_TRUE(drag(key, true, true, false, position, 90).success);
    const QVariantMap patched = service->futuresPositions.value().first();
    EXPECT_EQ(RowReaders::toDouble(patched.value("stopLossPrice")), 90.0);
    EXPECT_EQ(RowReaders::toDouble(patched.value("takeProfitPrice")), 110.0); // only the moved leg
    EXPECT_FALSE(service->cueBook().pendingCues().isEmpty());
}

class TradeLineGatewayTest : public TradeLineModifyEntryTest {
protected:
    void SetUp() override
    {
        TradeLineModifyEntryTest::SetUp();
        for (const QString &platform : {QStringLiteral("Binance"), QStringLiteral("OKX")})
            previousEditors.insert(platform,
                                   TpSlEditors::install(platform,
                                                        std::make_shared<RecordingSpotTpSlEditor>(platform, edits)));
        OrderServiceTradeLineMutationGateway::install();
        gateway = ServiceLocator::instance().find<TradeLineMutationGateway>();
    }
    void TearDown() override
    {
        for (auto it = previousEditors.cbegin(); it != previousEditors.cend(); ++it)
            TpSlEditors::install(it.key(), it.value());
        TradeLineModifyEntryTest::TearDown();
    }

    QList<RecordingSpotTpSlEditor::Call> edits;
    QHash<QString, std::shared_ptr<TpSlEditor>> previousEditors;
    TradeLineMutationGateway *gateway = nullptr;
};

TEST_F(TradeLineGatewayTest, HandsCopiesOnAndClearsOneLeg)
{
    ASSERT_NE(gateway, nullptr);
    EXPECT_NE(dynamic_cast<OrderServiceTradeLineMutationGateway *>(gateway), nullptr);
    const QString key = addAccount("1", "Binance");
    const QVariantMap row{{"accountKey", key}, {"platform", "Binance"},    {"symbol", "BTCUSDT"},
                          {"orderId", "7"},    {"takeProfitPrice", 120.0}, {"stopLossPrice", 80.0}};
    const TradeLineEntity entity = TradeLineEntity::fromRaw(row);

    // A take-profit drag on a position: the account comes from the target's row.
    EXPECT_TRUE(runTask(gateway->modifyTpSlPrice(true, true, TradeLineResolvedTarget::position(entity), 125)).success);
    ASSERT_EQ(paths->routes.size(), 1);
    EXPECT_EQ(paths->routes.first(), (TpSlRoute{"BINANCE", T::futuresPosition}));
    EXPECT_TRUE(paths->changes.first().takeProfit);
    EXPECT_EQ(paths->changes.first().accountKey, key);

    // Removing the take-profit goes to the order's exchange: the stop-loss at
    // its current price (for an exchange that sends both levels), the
    // take-profit alone changed, to 0 (for one that sends the changed legs).
    EXPECT_TRUE(runTask(gateway->clearSpotOpenOrderTpSlLeg(key, true, entity, "BTCUSDT")).success);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].platform, QStringLiteral("Binance"));
    EXPECT_EQ(edits[0].edit.accountKey, key);
    EXPECT_EQ(edits[0].edit.takeProfit, 0.0);
    EXPECT_EQ(edits[0].edit.stopLoss, 80.0);
    EXPECT_EQ(edits[0].edit.changedTakeProfit(), 0.0);
    EXPECT_FALSE(edits[0].edit.changedStopLoss().has_value());
    EXPECT_EQ(edits[0].edit.row, row);
    // Removing the stop-loss of an OKX order: the take-profit kept, the stop-loss alone changed, to 0.
    QVariantMap okxRow = row;
    okxRow.insert("platform", "OKX");
    EXPECT_TRUE(
        runTask(gateway->clearSpotOpenOrderTpSlLeg(key, false, TradeLineEntity::fromRaw(okxRow), "BTC-USDT")).success);
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[1].platform, QStringLiteral("OKX"));
    EXPECT_EQ(edits[1].edit.takeProfit, 120.0);
    EXPECT_EQ(edits[1].edit.stopLoss, 0.0);
    EXPECT_EQ(edits[1].edit.changedStopLoss(), 0.0);
    EXPECT_FALSE(edits[1].edit.changedTakeProfit().has_value());
    EXPECT_EQ(edits[1].edit.symbol, QStringLiteral("BTC-USDT"));
}

TEST_F(TradeLineGatewayTest, ABybitSpotTakeProfitLegIsCancelledAlone)
{
    const QString key = addAccount("1", "HTX");
    ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("HTX"),
                                                         {.tag = "HTX"});
    auto adapter = std::make_shared<RecordingCancelAdapter>(QStringLiteral("HTX"));
    service->registerAdapter(adapter, OrderMarketType::spot);
    // The leg flag follows the row's platform, so an HTX account lists the
    // Bybit-shaped rows without starting a refresh.
    const QVariantMap main{{"platform", "Bybit"},
                           {"symbol", "BTCUSDT"},
                           {"orderId", "1"},
                           {"orderLinkId", "lm_spot_tpsl_9_main"},
                           {"accountKey", key}};
    QVariantMap tp{{"platform", "bybit"}, {"symbol", "BTCUSDT"}, {"orderId", "2"}, {"orderLinkId", "lm_spot_tpsl_9_tp"},
                   {"accountKey", key},   {"isTpSl", true}};
    service->spotOpenOrders.set({main, tp});

    EXPECT_TRUE(runTask(gateway->cancelOpenOrder(key, false, TradeLineEntity::fromRaw(tp))).success);
    ASSERT_EQ(adapter->cancelled.size(), 1);
    EXPECT_EQ(adapter->cancelled.first().value("orderId").toString(), QStringLiteral("2"));
    EXPECT_TRUE(adapter->cancelled.first().value("disableGroupedCancel").toBool());

    // The main order goes with its group.
    adapter->cancelled.clear();
    service->spotOpenOrders.set({main, tp});
    runTask(gateway->cancelOpenOrder(key, false, TradeLineEntity::fromRaw(main)));
    EXPECT_EQ(adapter->cancelled.size(), 2);
    for (const QVariantMap &row : adapter->cancelled)
        EXPECT_FALSE(row.value("disableGroupedCancel").toBool());
}

TEST(TradeLineModifyRulesTest, SpotTriggerMainOrdersByTheirOwnPlatform)
{
    const QVariantMap binance{{"platform", "Binance"},
                              {"type", "STOP_LOSS_LIMIT"},
                              {"stopPrice", "30"},
                              {"orderListId", -1}};
    EXPECT_TRUE(BinanceTradeLineModifier::isSpotTriggerMainOrder(binance));
    struct Case {
        const char *name;
        const char *key;
        QVariant value;
        bool main;
    };
    const QList<Case> binanceCases{
        {"blank platform", "platform", "", true},
        {"list id 0", "orderListId", "0", true},
        {"list member", "orderListId", "12345", false},
        {"list client id", "listClientOrderId", "abc", false},
        {"grouped", "groupedOrders", QVariantList{QVariantMap{}}, false},
        {"empty group", "groupedOrders", QVariantList{}, true},
        {"order list flag", "binanceSpotOrderList", true, false},
        {"plain limit", "type", "LIMIT", false},
        {"futures row", "mode", "USDT", false},
        {"present zero trigger", "triggerPrice", 0, false},
        {"other exchange", "platform", "OKX", false},
    };
    for (const Case &c : binanceCases) {
        SCOPED_TRACE(c.name);
        QVariantMap row = binance;
        row.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(BinanceTradeLineModifier::isSpotTriggerMainOrder(row), c.main);
    }

    const QVariantMap okx{{"platform", "OKX"}, {"planType", " Conditional "}, {"triggerPrice", 5}};
    EXPECT_TRUE(OkxTradeLineModifier::isSpotTriggerMainOrder(okx));
    QVariantMap okxLimit = okx;
    okxLimit.insert("planType", "limit");
    EXPECT_FALSE(OkxTradeLineModifier::isSpotTriggerMainOrder(okxLimit));

    const QVariantMap bybit{{"platform", "Bybit"},
                            {"orderLinkId", "lm_spot_tpsl_1_main"},
                            {"triggerPrice", 5},
                            {"mode", "x"}};
    EXPECT_TRUE(BybitTradeLineModifier::isSpotTriggerMainOrder(bybit)); // the spot-row test does not apply to Bybit
    QVariantMap leg = bybit;
    leg.insert("orderLinkId", "lm_spot_tpsl_1_TP");
    EXPECT_FALSE(BybitTradeLineModifier::isSpotTriggerMainOrder(leg));
    leg = bybit;
    leg.insert("isTpSl", true);
    EXPECT_FALSE(BybitTradeLineModifier::isSpotTriggerMainOrder(leg));

    EXPECT_EQ(HtxTradeLineModifier::spotTriggerOperator({{"operator", " GTE "}}), QStringLiteral("gte"));
    EXPECT_EQ(HtxTradeLineModifier::spotTriggerOperator({{"operator", "x"}, {"triggerType", "le"}}),
              QStringLiteral("lte"));
    EXPECT_EQ(HtxTradeLineModifier::spotTriggerOperator({{"trigger_type", "ge"}}), QStringLiteral("gte"));
    EXPECT_EQ(HtxTradeLineModifier::spotTriggerOperator({{"triggerType", "eq"}}), QString());
}

} // namespace
