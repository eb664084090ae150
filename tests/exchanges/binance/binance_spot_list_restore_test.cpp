// A Binance spot order list moved by cancel and place, against the harness's
// REST API: when the new list is refused after the old one was cancelled,
// the old one goes back once under new client ids.
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceSpotListRestoreTest : public BinanceSpotHarness {
protected:
    void SetUp() override
    {
        BinanceSpotHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        auto *cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{"id", "7"}, {"platform", "Binance"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    }

    // The list's detached read-back answers before the services go.
    void TearDown() override
    {
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        BinanceSpotHarness::TearDown();
    }

    static QVariantMap member(const char *type, const char *side, const char *priceKey, double price,
                              const char *orderId, const char *clientId)
    {
        return {{"platform", "Binance"},
                {"accountKey", "id:7"},
                {"symbol", "BTCUSDT"},
                {"side", side},
                {"type", type},
                {priceKey, price},
                {"qty", 1.0},
                {"orderId", orderId},
                {"clientOrderId", clientId},
                {"orderListId", "123"},
                {"listClientOrderId", "grp_list"},
                {"timeInForce", "GTC"}};
    }

    static QVariantMap otocoRow()
    {
        QVariantMap row = member("LIMIT", "BUY", "price", 100.0, "11", "grp_main");
        row.insert("groupedOrders", QVariantList{row, member("TAKE_PROFIT", "SELL", "stopPrice", 120, "12", "grp_tp"),
                                                 member("STOP_LOSS", "SELL", "stopPrice", 90, "13", "grp_sl")});
        return row;
    }
};

TEST_F(BinanceSpotListRestoreTest, ARefusedNewListPutsTheOldListBackOnce)
{
    const QByteArray refused = R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})";
    struct Case {
        const char *name;
        QList<ScriptedHttpReply> placements;
        const char *code;
        int placed;
    };
    const QList<Case> cases = {
        {"restored",
         {ScriptedHttpReply::json(refused, 400), ScriptedHttpReply::json(spotOtocoListOfTheTests())},
         "move-refused-original-restored",
         2},
        {"restore refused", {ScriptedHttpReply::json(refused, 400)}, "move-refused-original-lost", 2},
        {"outcome unknown", {ScriptedHttpReply::drop()}, nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        rest.route("DELETE", QStringLiteral("/api/v3/orderList"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_list_delete.json"))));
        rest.route("POST", QStringLiteral("/api/v3/orderList/otoco"), c.placements);
        rest.route("GET", QStringLiteral("/api/v3/openOrderList"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/api/v3/openOrders"), ScriptedHttpReply::json("[]"));
        orders->spotOpenOrders.set({otocoRow()});

        TradeLineTpSlChange change;
        change.account = *orders->findAccount(QStringLiteral("id:7"));
        change.accountKey = QStringLiteral("id:7");
        change.takeProfit = true;
        change.row = otocoRow();
        change.symbol = QStringLiteral("BTCUSDT");
        change.newPrice = 125;
        change.platform = QStringLiteral("Binance");
        const OrderResult result = testing_support::runTask(
            BinanceTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change));
        EXPECT_FALSE(result.success);
        if (c.code)
            EXPECT_EQ(result.code(), QLatin1String(c.code)) << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(requestsTo("DELETE", QStringLiteral("/api/v3/orderList")).size(), 1);
        const QList<RecordedHttpRequest> placed = requestsTo("POST", QStringLiteral("/api/v3/orderList/otoco"));
        ASSERT_EQ(placed.size(), c.placed);
        const QUrlQuery moved = placed[0].query();
        EXPECT_EQ(moved.queryItemValue("pendingAboveStopPrice"), QStringLiteral("125"));
        if (c.placed == 2) {
            const QUrlQuery original = placed[1].query();
            EXPECT_TRUE(hasValidSignature(placed[1]));
            EXPECT_EQ(original.queryItemValue("workingPrice"), QStringLiteral("100"));
            EXPECT_EQ(original.queryItemValue("workingSide"), QStringLiteral("BUY"));
            EXPECT_EQ(original.queryItemValue("pendingAboveStopPrice"), QStringLiteral("120"));
            EXPECT_EQ(original.queryItemValue("pendingBelowStopPrice"), QStringLiteral("90"));
            EXPECT_NE(original.queryItemValue("listClientOrderId"), moved.queryItemValue("listClientOrderId"));
            EXPECT_TRUE(result.message.value_or(QString()).contains(QStringLiteral("insufficient balance")));
        }
    }
}

} // namespace
