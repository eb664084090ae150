// The order service's cancel paths with scripted adapters: single orders,
// Binance futures groups, spot groups, Binance spot order lists, unknown
// exchanges and what a cancel leaves in the lists.
#include "core/exchange_kit/row_readers.h"
#include "exchanges/binance/orders/binance_spot_order_list_cancel.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

// Cancels as scripted by order id; records every row it was handed.
class ScriptedCancelAdapter final : public OrderPlatformAdapter {
public:
    explicit ScriptedCancelAdapter(QString platform) : m_platform(std::move(platform)) {}
    QString platform() const override { return m_platform; }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest) override
    {
        co_return OrderResult::fail(QStringLiteral("not scripted"), m_platform, QStringLiteral("x"));
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        const QString id = RowReaders::text(row.value(QStringLiteral("orderId")))
                           + RowReaders::text(row.value(QStringLiteral("algoId")));
        if (throwFor.contains(id))
            throw std::runtime_error("socket closed");
        co_return replies.value(id, QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("orderId"), id}});
    }

    QHash<QString, QVariantMap> replies; // by "orderId" + "algoId" of the row
    QSet<QString> throwFor;
    QList<QVariantMap> cancelled;

private:
    QString m_platform;
};

QVariantMap failed(const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

class OrderCancelTest : public OrderServiceFixture {
protected:
    std::shared_ptr<ScriptedCancelAdapter> adapterFor(const QString &platform, OrderMarketType market)
    {
        if (!ServiceLocator::instance().find<TradePlatformService>(platform))
            ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>(platform),
                                                                 {.tag = platform});
        auto adapter = std::make_shared<ScriptedCancelAdapter>(platform);
        service->registerAdapter(adapter, market);
        return adapter;
    }

    QString addAccount(const QString &id, const QString &platform)
    {
        QVariantMap row = account(id, platform);
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(row); });
        return QStringLiteral("id:") + id;
    }

    static QVariantMap futuresLeg(const QString &suffix, const QString &orderId, bool algo)
    {
        QVariantMap row{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"accountKey", "id:1"}, {"side", "BUY"}};
        if (algo) {
            row.insert("algoId", orderId);
            row.insert("clientAlgoId", "lm_otsl_1700_" + suffix);
            row.insert("isAlgo", true);
            row.insert("type", suffix == QLatin1String("tp") ? "TAKE_PROFIT_MARKET" : "STOP_MARKET");
        } else {
            row.insert("orderId", orderId);
            row.insert("clientOrderId", "lm_otsl_1700_" + suffix);
            row.insert("type", "LIMIT");
        }
        return row;
    }

    QStringList cancelledIds(const ScriptedCancelAdapter &adapter) const
    {
        QStringList ids;
        for (const QVariantMap &row : adapter.cancelled)
            ids << RowReaders::text(row.value("orderId")) + RowReaders::text(row.value("algoId"));
        return ids;
    }
};

TEST_F(OrderCancelTest, ABinanceFuturesEntryIsCancelledWithItsLegsLegsFirst)
{
    const QString key = addAccount("1", "Binance");
    auto adapter = adapterFor("Binance", OrderMarketType::futures);
    const QVariantMap main = futuresLeg("main", "11", false);
    service->futuresOpenOrders.set({main, futuresLeg("tp", "12", true), futuresLeg("sl", "13", true)});

    const OrderResult result = runTask(service->cancelFuturesOrderByAccountKey(key, main));

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("lm_otsl_1700"));
    EXPECT_EQ(result.raw->value("canceled").toInt(), 3);
    EXPECT_EQ(result.raw->value("total").toInt(), 3);
    EXPECT_EQ(cancelledIds(*adapter), (QStringList{"12", "13", "11"}));
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());
}

TEST_F(OrderCancelTest, AFailedMemberCountsAsCancelledOnlyWhenKnownAndGone)
{
    const QString key = addAccount("1", "Binance");
    auto adapter = adapterFor("Binance", OrderMarketType::futures);
    const QVariantMap main = futuresLeg("main", "11", false);

    // The take-profit leg triggered meanwhile: it failed and left the list.
    adapter->replies.insert("12", failed("Unknown order sent."));
    service->futuresOpenOrders.set({main, futuresLeg("sl", "13", true)});
    QVariantMap gone = futuresLeg("tp", "12", true);
    QVariantMap withLegs = main;
    withLegs.insert("groupedOrders", QVariantList{gone});
    EXPECT_TRUE(runTask(service->cancelFuturesOrderByAccountKey(key, withLegs)).success);

    // A leg that failed and is still listed: a partial failure with the exchange's words.
    adapter->cancelled.clear();
    service->futuresOpenOrders.set({main, futuresLeg("tp", "12", true), futuresLeg("sl", "13", true)});
    const OrderResult partial = runTask(service->cancelFuturesOrderByAccountKey(key, main));
    EXPECT_FALSE(partial.success);
    EXPECT_EQ(partial.code(), QStringLiteral("cancel-group-failed"));
    EXPECT_EQ(partial.message, QStringLiteral("Grouped cancel partially failed (2/3): Unknown order sent."));
    ASSERT_EQ(service->futuresOpenOrders.value().size(), 1);
    EXPECT_EQ(service->futuresOpenOrders.value().first().value("algoId").toString(), QStringLiteral("12"));

    // A member the lists know by no id cannot be shown to be gone: it failed.
    adapter->replies.clear();
    QVariantMap anonymous{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"groupKey", "lm_otsl_1700"}};
    adapter->replies.insert("", failed("no id"));
    QVariantMap withAnonymous = main;
    withAnonymous.insert("groupedOrders", QVariantList{anonymous});
    service->futuresOpenOrders.set({main});
    const OrderResult unknown = runTask(service->cancelFuturesOrderByAccountKey(key, withAnonymous));
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.message, QStringLiteral("Grouped cancel partially failed (1/2): no id"));
}

TEST_F(OrderCancelTest, SingleCancelRepliesAndFlags)
{
    const QString key = addAccount("1", "Binance");
    auto adapter = adapterFor("Binance", OrderMarketType::futures);
    QVariantMap row{{"symbol", "BTCUSDT"},
                    {"orderId", "12"},
                    {"clientOrderId", "lm_otsl_1700_main"},
                    {"disableGroupedCancel", true}};
    service->futuresOpenOrders.set({futuresLeg("tp", "99", true)});
    const OrderResult single = runTask(service->cancelFuturesOrderByAccountKey(key, row));
    EXPECT_TRUE(single.success);
    EXPECT_EQ(single.requestId, QStringLiteral("12"));
    EXPECT_EQ(adapter->cancelled.size(), 1);

    adapter->replies.insert("12", {{"success", "0"}, {"message", "too late"}});
    const OrderResult textZero = runTask(service->cancelFuturesOrderByAccountKey(key, row));
    EXPECT_EQ(textZero.code(), QStringLiteral("cancel-failed"));
    EXPECT_EQ(textZero.message, QStringLiteral("too late"));

    adapter->replies.insert("12", QVariantMap{});
    EXPECT_EQ(runTask(service->cancelFuturesOrderByAccountKey(key, row)).message,
              QStringLiteral("Please try again later"));

    adapter->throwFor.insert("12");
    const OrderResult thrown = runTask(service->cancelFuturesOrderByAccountKey(key, row));
    EXPECT_EQ(thrown.code(), QStringLiteral("cancel-failed"));
    EXPECT_EQ(thrown.message, QStringLiteral("socket closed"));
}

// A cancel whose answer never came is neither a success nor a failure, on
// either market: the trader is told it is being confirmed, and the refreshed
// list settles it.
TEST_F(OrderCancelTest, AnUnconfirmedCancelIsReportedUnknownOnBothMarkets)
{
    const QString key = addAccount("1", "Binance");
    const QVariantMap unknown{{"success", false},
                              {"message", "Cancel sent, confirming…"},
                              {"reason", "connection-lost"},
                              {"outcomeUnknown", true}};
    for (const OrderMarketType market : {OrderMarketType::futures, OrderMarketType::spot}) {
        SCOPED_TRACE(enumName(market).toStdString());
        auto adapter = adapterFor("Binance", market);
        const QVariantMap row{{"platform", "Binance"}, {"accountKey", key},           {"symbol", "BTCUSDT"},
                              {"orderId", "12"},       {"clientOrderId", "plain-12"}, {"disableGroupedCancel", true}};
        adapter->replies.insert("12", unknown);
        const bool spot = market == OrderMarketType::spot;
        const OrderResult result = runTask(spot ? service->cancelSpotOrderByAccountKey(key, row)
                                                : service->cancelFuturesOrderByAccountKey(key, row));
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.isOutcomeUnknown()) << result.code().toStdString();
        EXPECT_EQ(adapter->cancelled.size(), 1);
    }
}

TEST_F(OrderCancelTest, AccountsAndExchangesThatCannotCancel)
{
    const OrderResult missing = runTask(service->cancelSpotOrderByAccountKey("id:404", {{"platform", "OKX"}}));
    EXPECT_EQ(missing.code(), QStringLiteral("account-not-found"));
    EXPECT_EQ(missing.platform, QStringLiteral("OKX"));

    // An exchange the router does not serve is a failed result, not an exception.
    const QString odd = addAccount("2", "Kraken");
    for (auto cancel : {&OrderService::cancelFuturesOrderByAccountKey, &OrderService::cancelSpotOrderByAccountKey}) {
        const OrderResult result = runTask((service->*cancel)(odd, {{"symbol", "BTCUSDT"}, {"orderId", "1"}}));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QStringLiteral("cancel-failed"));
        EXPECT_EQ(result.message, QStringLiteral("Unsupported platform: Kraken"));
    }

    // A served exchange without an adapter (a service whose default adapters were never installed).
    const QString bybit = addAccount("3", "ByBit");
    ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("ByBit"),
                                                         {.tag = "ByBit"});
    OrderService withoutAdapters;
    const OrderResult noAdapter = runTask(withoutAdapters.cancelSpotOrderByAccountKey(bybit, {{"orderId", "1"}}));
    EXPECT_EQ(noAdapter.code(), QStringLiteral("cancel-spot-failed"));
    EXPECT_EQ(noAdapter.message, QStringLiteral("The current platform does not support order cancel"));
}

TEST_F(OrderCancelTest, ASpotGroupReportsWhatWasCancelled)
{
    const QString key = addAccount("1", "HTX"); // no refresh is started on HTX
    auto adapter = adapterFor("HTX", OrderMarketType::spot);
    const QVariantMap main{{"symbol", "BTCUSDT"},
                           {"orderId", "1"},
                           {"clientOrderId", "lm_spot_tpsl_9_main"},
                           {"accountKey", key}};
    const QVariantMap tp{{"symbol", "BTCUSDT"},
                         {"orderId", "2"},
                         {"clientOrderId", "lm_spot_tpsl_9_tp"},
                         {"accountKey", key}};
    service->spotOpenOrders.set({main, tp});

    adapter->replies.insert("1", failed("busy"));
    const OrderResult partial = runTask(service->cancelSpotOrderByAccountKey(key, main));
    EXPECT_EQ(partial.code(), QStringLiteral("cancel-spot-group-partial"));
    EXPECT_EQ(partial.message, QStringLiteral("Grouped cancel partially failed (1/2): busy"));
    ASSERT_EQ(service->spotOpenOrders.value().size(), 1);
    EXPECT_EQ(service->spotOpenOrders.value().first().value("orderId").toString(), QStringLiteral("1"));

    adapter->replies.insert("2", failed("busy too"));
    service->spotOpenOrders.set({main, tp});
    const OrderResult none = runTask(service->cancelSpotOrderByAccountKey(key, main));
    EXPECT_EQ(none.code(), QStringLiteral("cancel-spot-group-failed"));
    EXPECT_EQ(none.message, QStringLiteral("busy"));
    EXPECT_EQ(service->spotOpenOrders.value().size(), 2);

    adapter->replies.clear();
    QVariantMap keep = main;
    keep.insert("preserveOpenOrderDuringTradeLineResubmit", true);
    const OrderResult all = runTask(service->cancelSpotOrderByAccountKey(key, keep));
    EXPECT_EQ(all.code(), QString());
    EXPECT_EQ(all.requestId, QStringLiteral("cancel-spot-group-success"));
    EXPECT_EQ(service->spotOpenOrders.value().size(), 2); // kept for the resubmit that replaces them
}

TEST_F(OrderCancelTest, ABinanceSpotListIsCancelledWholeByItsListId)
{
    const QString key = addAccount("1", "Binance");
    auto adapter = adapterFor("Binance", OrderMarketType::spot);
    const QVariantMap main{{"platform", "Binance"},     {"symbol", "BTCUSDT"},  {"orderId", "24"},
                           {"clientOrderId", "x_main"}, {"orderListId", "629"}, {"binanceSpotOrderList", true},
                           {"accountKey", key}};
    const QVariantMap sl{{"platform", "Binance"},   {"symbol", "BTCUSDT"},  {"orderId", "25"},
                         {"clientOrderId", "x_sl"}, {"orderListId", "629"}, {"accountKey", key}};
    const QVariantMap other{{"platform", "Binance"},
                            {"symbol", "ETHUSDT"},
                            {"orderId", "30"},
                            {"clientOrderId", "x_tp"},
                            {"accountKey", key}};
    service->spotOpenOrders.set({main, sl, other});

    EXPECT_TRUE(BinanceSpotOrderListCancel::shouldCancel(false, main, "BINANCE"));
    EXPECT_FALSE(BinanceSpotOrderListCancel::shouldCancel(true, main, "BINANCE"));
    EXPECT_FALSE(BinanceSpotOrderListCancel::shouldCancel(false, main, "BYBIT"));
    const auto target = BinanceSpotOrderListCancel::target(*service, key, main);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->value("orderListId").toString(), QStringLiteral("629"));
    const QList<QVariantMap> members = BinanceSpotOrderListCancel::members(*service, key, main, *target);
    ASSERT_EQ(members.size(), 2); // the ETHUSDT row sharing the base id is not a member

    const QVariantMap byGroupKey{{"symbol", "BTCUSDT"},
                                 {"groupKey", "binance:spot:list:x_list"},
                                 {"groupedOrders", QVariantList{QVariantMap{{"symbol", "BTCUSDT"}},
                                                                QVariantMap{{"symbol", "BTCUSDT"}}}}};
    EXPECT_TRUE(BinanceSpotOrderListCancel::shouldCancel(false, byGroupKey, "BINANCE"));
    const auto byClientId = BinanceSpotOrderListCancel::target(*service, key, byGroupKey);
    ASSERT_TRUE(byClientId);
    EXPECT_EQ(byClientId->value("listClientOrderId").toString(), QStringLiteral("x_list"));
    EXPECT_EQ(BinanceSpotOrderListCancel::baseGroupId({{"listClientOrderId", "x_list"}}), QStringLiteral("x"));
    EXPECT_EQ(BinanceSpotOrderListCancel::baseGroupId({{"clientOrderId", "x_tp"}}), QStringLiteral("x"));

    // Without the Binance service the list path stands aside and the single cancel goes on.
    const OrderResult single = runTask(service->cancelSpotOrderByAccountKey(key, main));
    EXPECT_TRUE(single.success);
    EXPECT_EQ(adapter->cancelled.size(), 1);
}

TEST(SpotGroupKeys, OnlyTheSystemsTpSlIdsGroup)
{
    EXPECT_EQ(OrderCanceller::resolveSpotOrderGroupKey({{"groupKey", " LM_SPOT_TPSL_7 "}}),
              QStringLiteral("LM_SPOT_TPSL_7"));
    EXPECT_EQ(OrderCanceller::resolveSpotOrderGroupKey({{"clientOrderId", "LM_SPOT_TPSL_7_TP"}}),
              QStringLiteral("lm_spot_tpsl_7"));
    EXPECT_EQ(OrderCanceller::resolveSpotOrderGroupKey(
                  {{"clientOrderId", "lm_spot_tpsl_7_x"}, {"orderLinkId", "lm_spot_tpsl_8_sl"}}),
              QStringLiteral("lm_spot_tpsl_8"));
    EXPECT_EQ(OrderCanceller::resolveSpotOrderGroupKey({{"clientOrderId", "abc_tp"}}), QString());
    EXPECT_EQ(OrderCanceller::resolveCancelPriority({{"type", "STOP"}}), 0);
    EXPECT_EQ(OrderCanceller::resolveCancelPriority({{"type", "LIMIT"}}), 1);
}

} // namespace
