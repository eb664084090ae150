// Binance spot order lists changed by replacement: which list is cancelled,
// what is placed in its place, and the checks that keep the old list
// standing when the replacement cannot be made.
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "exchanges/binance/modify/binance_trade_line_modify_spot_list.h"
#include "tests/exchanges/binance/trade_line_modify_binance_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

QVariantMap mainRow(QVariantMap changes = {})
{
    QVariantMap row{{"platform", "Binance"},
                    {"accountKey", "id:1"},
                    {"symbol", "BTCUSDT"},
                    {"side", "BUY"},
                    {"type", "LIMIT"},
                    {"price", 100.0},
                    {"qty", 1.0},
                    {"orderId", "11"},
                    {"clientOrderId", "grp_main"},
                    {"orderListId", "123"},
                    {"listClientOrderId", "grp_list"},
                    {"timeInForce", "GTC"}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

QVariantMap leg(const char *type, double price, const char *orderId, const char *clientId)
{
    return {{"platform", "Binance"}, {"accountKey", "id:1"},
            {"symbol", "BTCUSDT"},   {"side", "SELL"},
            {"type", type},          {"stopPrice", price},
            {"orderId", orderId},    {"clientOrderId", clientId},
            {"orderListId", "123"},  {"listClientOrderId", "grp_list"}};
}

// An OTOCO list as the connector shows it: the main row carrying its members.
QVariantMap otocoRow()
{
    QVariantMap row = mainRow();
    row.insert("groupedOrders",
               QVariantList{mainRow(), leg("TAKE_PROFIT", 120, "12", "grp_tp"), leg("STOP_LOSS", 90, "13", "grp_sl")});
    return row;
}

class BinanceSpotListTest : public BinanceModifyFixture {
protected:
    OrderResult dragTpSl(bool takeProfit, const QVariantMap &row, double price)
    {
        TradeLineTpSlChange change;
        change.account = *service->findAccount(key);
        change.accountKey = key;
        change.takeProfit = takeProfit;
        change.row = row;
        change.symbol = QStringLiteral("btcusdt");
        change.newPrice = price;
        change.platform = QStringLiteral("Binance");
        return runTask(BinanceTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change));
    }
    OrderResult update(const QVariantMap &row, double stopLoss, double takeProfit)
    {
        return runTask(
            BinanceTradeLineModify::updateSpotOpenOrderTpSl(key, row, QStringLiteral("BTCUSDT"), stopLoss, takeProfit));
    }
    QString newGroupId() const { return QStringLiteral("grp_%1").arg(clock->nowMs()); }
};

TEST_F(BinanceSpotListTest, ATakeProfitDragCancelsTheListAndPlacesAnOtocoForTheRest)
{
    connector->submitReply = OrderResult::ok(QStringLiteral("Binance"), QVariantMap{{"orderListId", 124}},
                                             QStringLiteral("new-list"));
    const OrderResult result = dragTpSl(true, otocoRow(), 125);

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("new-list")); // the placement's result, unchanged
    ASSERT_EQ(connector->calls, (QStringList{"cancelList", "submit"}));
    const auto &cancel = connector->listCancels.first();
    EXPECT_EQ(cancel.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(cancel.orderListId, QStringLiteral("123"));
    EXPECT_FALSE(cancel.listClientOrderId); // the list id wins; the other identifier stays out
    EXPECT_EQ(cancel.apiKey, QStringLiteral("key-1"));

    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.platform(), QStringLiteral("Binance"));
    EXPECT_EQ(request.symbol(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(request.marketType(), OrderMarketType::spot);
    EXPECT_EQ(request.side(), OrderSide::buy);
    EXPECT_EQ(request.type(), OrderTypeKind::limit);
    EXPECT_DOUBLE_EQ(request.quantity(), 1.0);
    EXPECT_EQ(request.quantityUnit(), OrderQuantityUnit::base);
    EXPECT_EQ(request.price(), 100.0);
    EXPECT_EQ(request.referencePrice(), 100.0);
    EXPECT_EQ(request.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(request.clientOrderId(), newGroupId() + "_main");
    EXPECT_EQ(extraText(request, "binanceSpotOrderListType"), QStringLiteral("OTOCO"));
    EXPECT_EQ(extraText(request, "binanceSpotOrderListGroupId"), newGroupId());
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 125.0);
    EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 90.0); // the other exit stays
    EXPECT_EQ(extraText(request, "dataSource"), QStringLiteral("Binance"));
    EXPECT_TRUE(request.extra().contains("triggerPriceType")); // present, without a value
}

TEST_F(BinanceSpotListTest, ClearedExitsShrinkTheListToOtoThenToAPlainLimitOrder)
{
    ASSERT_TRUE(update(otocoRow(), 90, 0).success);
    const OrderRequest oto = connector->submitted.last();
    EXPECT_EQ(extraText(oto, "binanceSpotOrderListType"), QStringLiteral("OTO"));
    EXPECT_FALSE(oto.extra().contains("tp_trigger_price"));
    EXPECT_EQ(oto.extra().value("sl_trigger_price").toDouble(), 90.0);

    ASSERT_TRUE(update(otocoRow(), 0, 0).success);
    const OrderRequest plain = connector->submitted.last();
    for (const char *key :
         {"binanceSpotOrderListType", "binanceSpotOrderListGroupId", "tp_trigger_price", "sl_trigger_price"})
        EXPECT_FALSE(plain.extra().contains(key)) << key;
    EXPECT_TRUE(plain.extra().contains("dataSource"));
}

TEST_F(BinanceSpotListTest, ALimitMakerAboveABuyMainCountsAsItsTakeProfit)
{
    QVariantMap row = mainRow();
    QVariantMap maker = leg("LIMIT_MAKER", 0, "12", "grp_tp");
    maker.remove("stopPrice");
    maker.insert("price", 130.0);
    row.insert("groupedOrders", QVariantList{mainRow(), maker, leg("STOP_LOSS_LIMIT", 90, "13", "grp_sl")});
    ASSERT_TRUE(dragTpSl(false, row, 85).success);
    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 130.0);
    EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 85.0);
}

TEST_F(BinanceSpotListTest, ListIdsComeFromTheRowsTheirGroupKeyOrTheListClientId)
{
    struct Case {
        const char *name;
        QVariantMap changes;
        std::optional<QString> listId;
        std::optional<QString> listClientId;
    };
    const QList<Case> cases{
        {"group key digits",
         {{"orderListId", "-1"}, {"listClientOrderId", ""}, {"groupKey", "binance:spot:list:456"}},
         QStringLiteral("456"),
         std::nullopt},
        {"list client id only",
         {{"orderListId", "-1"}, {"listClientOrderId", "grp-7_list"}},
         std::nullopt,
         QStringLiteral("grp-7_list")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->listCancels.clear();
        ASSERT_TRUE(update(mainRow(c.changes), 90, 120).success);
        EXPECT_EQ(connector->listCancels.first().orderListId, c.listId);
        EXPECT_EQ(connector->listCancels.first().listClientOrderId, c.listClientId);
    }
    // The base group id follows the list client id without "_list".
    EXPECT_EQ(connector->submitted.last().clientOrderId(), QStringLiteral("grp-7_%1_main").arg(clock->nowMs()));
    EXPECT_EQ(BinanceSpotOrderListModify::baseGroupId({{"clientOrderId", "abc_main"}}), QStringLiteral("abc"));
    EXPECT_EQ(BinanceSpotOrderListModify::baseGroupId({}), QStringLiteral("lm_binance_spot_order_list"));
}

// Every check is made before the cancel: a refused change leaves the list
// standing and sends nothing.
TEST_F(BinanceSpotListTest, RefusedChangesSendNothing)
{
    const QString longClientId(37, QLatin1Char('a'));
    struct Case {
        const char *name;
        QVariantMap changes;
        const char *code;
        QString message;
    };
    const QList<Case> cases{
        {"list client id of 37 characters",
         {{"orderListId", "-1"}, {"listClientOrderId", longClientId}, {"clientOrderId", "x"}},
         "binance-spot-order-list-id-missing",
         "No modifiable take-profit/stop-loss order was found. Refresh current orders and try again"},
        {"no price",
         {{"price", QVariant()}},
         "binance-spot-order-list-price-invalid",
         "Limit orders require a valid order price"},
        {"fully filled",
         {{"executedQty", 1.0}},
         "binance-spot-order-list-qty-invalid",
         "The remaining order quantity is invalid, unable to modify take profit / stop loss"},
        {"overfilled",
         {{"executedQty", "1.5"}},
         "binance-spot-order-list-qty-invalid",
         "The remaining order quantity is invalid, unable to modify take profit / stop loss"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = dragTpSl(true, mainRow(c.changes), 125);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.platform, QStringLiteral("Binance"));
    }
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BinanceSpotListTest, APartlyFilledOrderIsReplacedWithWhatRemains)
{
    ASSERT_TRUE(update(mainRow({{"executedQty", 0.4}}), 90, 120).success);
    EXPECT_DOUBLE_EQ(connector->submitted.last().quantity(), 0.6);
    ASSERT_TRUE(update(mainRow({{"filledQty", "0.25"}}), 90, 120).success);
    EXPECT_DOUBLE_EQ(connector->submitted.last().quantity(), 0.75);
}

TEST_F(BinanceSpotListTest, ARefusedCancelPlacesNothing)
{
    connector->listCancelReply = {{"success", false}, {"message", "Binance error: -2011 Unknown order list."}};
    OrderResult result = update(mainRow(), 90, 120);
    EXPECT_EQ(result.code(), QStringLiteral("binance-spot-order-list-cancel-failed"));
    EXPECT_EQ(result.message, QStringLiteral("Binance error: -2011 Unknown order list."));
    EXPECT_EQ(result.raw, connector->listCancelReply);

    connector->listCancelReply = {{"success", false}};
    result = update(mainRow(), 90, 120);
    EXPECT_EQ(result.message, QStringLiteral("Binance cancel failed"));
    EXPECT_EQ(connector->calls, (QStringList{"cancelList", "cancelList"}));
}

TEST_F(BinanceSpotListTest, AnUnknownAccountFailsWithoutPlatform)
{
    const OrderResult result = runTask(
        BinanceTradeLineModify::updateSpotOpenOrderTpSl(QStringLiteral("id:9"), mainRow(), QStringLiteral("BTCUSDT"),
                                                        90, 120));
    EXPECT_EQ(result.code(), QStringLiteral("account-not-found"));
    EXPECT_EQ(result.message, QStringLiteral("Account not found"));
    EXPECT_TRUE(result.platform.isEmpty());
    EXPECT_TRUE(connector->calls.isEmpty());
}

// The live row of a member wins over the copy the list row carries, and
// members of other lists or symbols stay out.
TEST_F(BinanceSpotListTest, MembersComeFromTheRowItsCopiesAndTheLiveList)
{
    QVariantMap liveTakeProfit = leg("TAKE_PROFIT", 140, "12", "grp_tp");
    QVariantMap otherList = leg("TAKE_PROFIT", 150, "21", "other_tp");
    otherList.insert("orderListId", "999");
    otherList.insert("listClientOrderId", "other_list");
    QVariantMap otherSymbol = leg("TAKE_PROFIT", 160, "31", "grp_tp");
    otherSymbol.insert("symbol", "ETHUSDT");
    service->spotOpenOrders.set({liveTakeProfit, otherList, otherSymbol, mainRow()});

    const QList<QVariantMap> members = BinanceSpotOrderListModify::collectMembers(*service, key, otocoRow(),
                                                                                  QStringLiteral("btcusdt"));
    QStringList ids;
    for (const QVariantMap &member : members)
        ids << member.value("orderId").toString();
    EXPECT_EQ(ids, (QStringList{"11", "12", "13"}));
    EXPECT_EQ(members[1].value("stopPrice").toDouble(), 140.0);

    const QVariantMap main = BinanceSpotOrderListModify::resolveMainOrder(*service, key,
                                                                          leg("STOP_LOSS", 90, "13", "grp_sl"),
                                                                          QStringLiteral("BTCUSDT"));
    EXPECT_EQ(main.value("orderId").toString(), QStringLiteral("11"));
    EXPECT_EQ(main.value("takeProfitPrice").toDouble(), 140.0);
    EXPECT_EQ(main.value("stopLossPrice").toDouble(), 90.0);
    EXPECT_TRUE(main.value("binanceSpotOrderList").toBool());
}

TEST_F(BinanceSpotListTest, APriceDragOfAListMemberReplacesTheListAtTheNewPrice)
{
    TradeLineLimitModifyContext context;
    context.accountKey = key;
    context.account = *service->findAccount(key);
    context.row = mainRow({{"price", QVariant()}, {"side", "SHORT"}, {"takeProfitPrice", 80.0}});
    context.newPrice = 101.5;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platform = QStringLiteral("Binance");
    context.platformUpper = QStringLiteral("BINANCE");
    const TradeLineFastPathResult fast = runTask(BinanceTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(fast.handled);
    EXPECT_TRUE(fast.result->success);
    EXPECT_EQ(connector->calls, (QStringList{"cancelList", "submit"}));
    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.price(), 101.5); // a main row without a price still moves
    EXPECT_EQ(request.side(), OrderSide::sell);
    EXPECT_EQ(extraText(request, "binanceSpotOrderListType"), QStringLiteral("OTO"));
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 80.0);
}

TEST(BinanceSpotListRules, OrderListMembershipAndIdAlphabets)
{
    EXPECT_FALSE(BinanceSpotOrderListModify::isOrderListMember({{"orderListId", -1}}));
    EXPECT_FALSE(
        BinanceSpotOrderListModify::isOrderListMember({{"orderListId", " 0 "}, {"groupedOrders", QVariantList{}}}));
    EXPECT_TRUE(BinanceSpotOrderListModify::isOrderListMember({{"orderListId", 5}}));
    EXPECT_TRUE(BinanceSpotOrderListModify::isOrderListMember({{"listClientOrderId", "x"}}));
    EXPECT_TRUE(BinanceSpotOrderListModify::isOrderListMember({{"groupedOrders", QVariantList{QVariantMap{}}}}));

    EXPECT_TRUE(BinanceSpotOrderListModify::isUsableListId(QString(20, QLatin1Char('9'))));
    EXPECT_FALSE(BinanceSpotOrderListModify::isUsableListId(QString(21, QLatin1Char('9'))));
    EXPECT_FALSE(BinanceSpotOrderListModify::isUsableListId(QStringLiteral("-1")));
    EXPECT_TRUE(BinanceSpotOrderListModify::isUsableListClientId(QStringLiteral("a-b_C9")));
    EXPECT_TRUE(BinanceSpotOrderListModify::isUsableListClientId(QString(36, QLatin1Char('z'))));
    EXPECT_FALSE(BinanceSpotOrderListModify::isUsableListClientId(QString(37, QLatin1Char('z'))));
    EXPECT_FALSE(BinanceSpotOrderListModify::isUsableListClientId(QStringLiteral("a.b")));
}

} // namespace
