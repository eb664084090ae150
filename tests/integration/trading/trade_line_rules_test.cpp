#include "core/trading/trade_line_rule_support.h"
#include "framework/debug_printer.h"
#include "tests/core/trading/trading_test_support.h"

namespace {

using Rules = TradeLineRuleSupport;

LumtraTradeLine line(LumtraTradeLineType type, double price, const QString &label = {}, const QString &groupKey = {})
{
    LumtraTradeLine::Fields fields;
    fields.type = type;
    fields.price = price;
    fields.label = label;
    fields.groupKey = groupKey;
    return LumtraTradeLine(fields);
}

class TradeLineRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { Translation::setCurrentLocale(QStringLiteral("en_US")); }
};

TEST_F(TradeLineRulesTest, FirstPositiveSkipsMarkersAndUnreadableValues)
{
    EXPECT_EQ(Rules::firstPositiveDouble({QVariant(), "-1", "abc", 0, "65000.5"}), 65000.5);
    EXPECT_EQ(Rules::firstPositiveDouble({QVariant(), -1, 0}), 0);
}

TEST_F(TradeLineRulesTest, KeywordTestsFollowTheLanguage)
{
    struct Case {
        const char *locale;
        QString text;
        bool limit, market, shortTag, longTag;
    };
    const Case cases[] = {
        {"en_US", "Limit order", true, false, false, false}, {"en_US", " short ", false, false, true, false},
        {"en_US", "SHORTS", false, false, false, false},     {"en_US", "市价", false, true, false, false},
        {"zh_CN", "限价委托", true, false, false, false},    {"zh_CN", "limit", true, false, false, false},
        {"zh_CN", "空", false, false, true, false},          {"zh_CN", "多", false, false, false, true},
        {"zh_CN", "Long", false, false, false, true},
    };
    for (const Case &c : cases) {
        Translation::setCurrentLocale(QString::fromLatin1(c.locale));
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.locale, c.text).toStdString());
        EXPECT_EQ(Rules::hasLimitSemanticText(c.text), c.limit);
        EXPECT_EQ(Rules::hasMarketSemanticText(c.text), c.market);
        EXPECT_EQ(Rules::isShortSideTag(c.text), c.shortTag);
        EXPECT_EQ(Rules::isLongSideTag(c.text), c.longTag);
    }
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_TRUE(Rules::isShortSideTag(Rules::shortSideTagLabel()));
    EXPECT_EQ(Rules::resolveSideTag(row({{"side", "BUY"}})), Rules::longSideTagLabel());
}

TEST_F(TradeLineRulesTest, ATakeProfitStopLossRowIsKnownByItsKeyOrByALabelOfEitherLanguage)
{
    struct Case {
        const char *locale;
        QVariantMap row;
        bool tpSl;
    };
    const Case cases[] = {
        {"en_US", {{"typeKey", Rules::tpSlTypeKey()}, {"typeLabel", "whatever it shows"}}, true},
        {"en_US", {{"typeLabel", "止盈止损"}}, true}, // kept from before the key
        {"zh_CN", {{"typeLabel", "TP/SL"}}, true},
        {"zh_CN", {{"typeKey", Rules::tpSlTypeKey()}}, true},
        {"en_US", {{"typeLabel", "Market"}}, false},
        {"zh_CN", {{"typeKey", "limit"}, {"typeLabel", "限价"}}, false},
    };
    for (const Case &c : cases) {
        Translation::setCurrentLocale(QString::fromLatin1(c.locale));
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(Rules::isTpSlTypedRow(c.row), c.tpSl);
    }
}

TEST_F(TradeLineRulesTest, SideTagsOfClosingOrders)
{
    struct Case {
        QVariantMap row;
        QString tag;
    };
    const Case cases[] = {
        {row({{"platform", "Binance"}, {"reduceOnly", true}, {"side", "SELL"}}), "Long"},
        {row({{"platform", "Binance"}, {"side", "SELL"}}), "Short"},
        {row({{"platform", "Binance"}, {"side", "BUY"}}), "Long"},
        {row({{"platform", "OKX"}, {"reduceOnly", true}, {"side", "SELL"}}), "Short"},
        {row({{"platform", "Bybit"}, {"reduceOnly", "true"}, {"side", "SELL"}}), "Short"},
        {row({{"platform", "Bybit"}, {"reduceOnly", true}, {"side", "SELL"}, {"positionSide", "SHORT"}}), "Short"},
        {row({{"platform", "OKX"}, {"positionSide", "long"}, {"side", "SELL"}}), "Long"},
        {row({{"platform", "OKX"}}), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::resolveSideTag(c.row), c.tag) << c.row.value("platform").toString().toStdString();
}

TEST_F(TradeLineRulesTest, OrderPricesByExchangeStage)
{
    struct Case {
        const char *name;
        QVariantMap row;
        double orderPrice;
    };
    const Case cases[] = {
        {"okx market trigger",
         row({{"platform", "OKX"},
              {"isAlgo", true},
              {"triggerPrice", 60000},
              {"planType", "conditional"},
              {"ordType", "market"}}),
         60000},
        {"okx limit trigger",
         row({{"platform", "OKX"},
              {"isAlgo", true},
              {"triggerPrice", 60000},
              {"planType", "conditional"},
              {"ordType", "limit"},
              {"ordPx", 59900}}),
         59900},
        {"binance oco member",
         row({{"platform", "Binance"},
              {"type", "STOP_LOSS_LIMIT"},
              {"orderListId", 12345},
              {"price", 58000},
              {"stopPrice", 59000}}),
         58000},
        {"binance lone stop",
         row({{"platform", "Binance"},
              {"type", "STOP_LOSS_LIMIT"},
              {"orderListId", -1},
              {"price", 58000},
              {"stopPrice", 59000}}),
         59000},
        {"binance futures stop market",
         row({{"platform", "Binance"}, {"mode", "USDT"}, {"type", "STOP_MARKET"}, {"stopPrice", 61000}}), 61000},
        {"binance futures reduce-only stop",
         row({{"platform", "Binance"},
              {"mode", "USDT"},
              {"type", "STOP_MARKET"},
              {"stopPrice", 61000},
              {"reduceOnly", true}}),
         0},
        {"htx plan limit",
         row({{"platform", "HTX"}, {"mode", "USDT"}, {"isPlan", true}, {"type", "limit"}, {"triggerPrice", 5}}), 0},
        {"htx plan market",
         row({{"platform", "HTX"}, {"mode", "USDT"}, {"isPlan", true}, {"type", "market"}, {"triggerPrice", 5}}), 5},
        {"bybit plan market",
         row({{"platform", "Bybit"}, {"mode", "USDT"}, {"isPlan", true}, {"type", "Market"}, {"triggerPrice", 7}}), 7},
        {"plain limit", row({{"platform", "Bybit"}, {"price", "65000"}}), 65000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::resolveOrderPrice(c.row), c.orderPrice) << c.name;
}

TEST_F(TradeLineRulesTest, ProtectiveLegsAndSuppression)
{
    const QVariantMap bybitTp = row({{"platform", "Bybit"}, {"orderLinkId", "abc_TP"}, {"triggerPrice", 70000}});
    EXPECT_EQ(Rules::resolveTakeProfitPrice(bybitTp), 70000);
    EXPECT_EQ(Rules::resolveStopLossPrice(bybitTp), 0);
    EXPECT_TRUE(Rules::shouldSuppressProtectiveOrderLimitLine(bybitTp, 0, 70000));

    QVariantMap bitget = row(
        {{"platform", "Bitget"}, {"reduceOnly", true}, {"planType", "profit_plan"}, {"takeProfitPrice", 3}});
    EXPECT_TRUE(Rules::shouldSuppressProtectiveOrderLimitLine(bitget, 0, 3));
    bitget.insert("planType", "normal_plan");
    EXPECT_FALSE(Rules::shouldSuppressProtectiveOrderLimitLine(bitget, 0, 3));

    // Attached orders: the take-profit prefers the order price, the stop-loss the trigger.
    const QVariantMap attached = row(
        {{"attachAlgoOrds",
          QVariantList{row({{"tpTriggerPx", 0}}),
                       row({{"tpOrdPx", 110}, {"tpTriggerPx", 111}, {"slOrdPx", 89}, {"slTriggerPx", 90}})}}});
    EXPECT_EQ(Rules::resolveTakeProfitPrice(attached), 110);
    EXPECT_EQ(Rules::resolveStopLossPrice(attached), 90);

    const QHash<QString, Rules::TpSlFlags> flags{{"Long", {true, false}}};
    const QVariantMap closing = row({{"platform", "Bybit"}, {"reduceOnly", true}});
    EXPECT_TRUE(Rules::shouldSuppressProtectiveOrderTpSlLine(true, flags, closing, "Long"));
    EXPECT_FALSE(Rules::shouldSuppressProtectiveOrderTpSlLine(false, flags, closing, "Long"));
    EXPECT_FALSE(Rules::shouldSuppressProtectiveOrderTpSlLine(true, flags,
                                                              row({{"platform", "OKX"}, {"reduceOnly", true}}),
                                                              "Long"));
}

TEST_F(TradeLineRulesTest, SpotMarketClasses)
{
    const QVariantMap market = row({{"platform", "OKX"}, {"type", "MARKET"}, {"avgPrice", 100}});
    EXPECT_TRUE(Rules::isSpotImmediateMarketOrder(market));
    EXPECT_EQ(Rules::resolveSpotDisplayOrderPrice(market), 0);
    QVariantMap triggered = market;
    triggered.insert("triggerPrice", 99);
    EXPECT_FALSE(Rules::isSpotImmediateMarketOrder(triggered));
    EXPECT_EQ(Rules::resolveSpotDisplayOrderPrice(row({{"type", "LIMIT"}, {"avgPx", 100}})), 100);
}

TEST_F(TradeLineRulesTest, GroupTokensAndKeys)
{
    EXPECT_EQ(Rules::normalizeConstraintGroupToken(" group:order:ABC_main "), "ABC");
    EXPECT_EQ(Rules::normalizeConstraintGroupToken("group:"), "");
    EXPECT_EQ(Rules::normalizeConstraintGroupToken("abc_TP"), "abc");
    EXPECT_EQ(Rules::normalizeConstraintGroupToken("abc_tp_sl"), "abc_tp");

    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKey(row({{"groupKey", "group:"}, {"orderId", 9}})), "");
    const QVariantMap legged = row({{"clOrdId", "x_sl"}, {"orderId", 9}});
    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKey(legged), "group:x");
    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKeyAliases(legged), QStringList({"x", "9"}));
    EXPECT_TRUE(Rules::matchesConstraintGroupKeyForRow("x_tp", legged));

    QVariantMap stop = row({{"platform", "Binance"},
                            {"symbol", "BTCUSDT"},
                            {"side", "SELL"},
                            {"type", "STOP_LOSS_LIMIT"},
                            {"origQty", "0.01"},
                            {"price", 59000},
                            {"orderId", 1},
                            {"clientOrderId", "c1"}});
    const QString slot =
        "group:binance-spot-trigger-slot:BTCUSDT:SELL:STOP_LOSS_LIMIT:0.010000000000:59000.000000000000";
    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKey(stop), slot);
    stop.insert("orderId", 2);
    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKey(stop), slot);
    stop.insert("binanceSpotOrderList", true);
    EXPECT_EQ(Rules::resolveTradeLineConstraintGroupKey(stop), "group:c1");

    EXPECT_EQ(Rules::resolvePositionTradeLineConstraintGroupKey(
                  row({{"symbol", "eth-usdt-swap"}, {"positionSide", "LONG"}})),
              "position:ETHUSDT:LONG");
    EXPECT_EQ(Rules::resolvePositionTradeLineConstraintGroupKey(row({{"symbol", "ETHUSDT"}})), "position:ETHUSDT");
}

TEST_F(TradeLineRulesTest, AccountsSymbolsAndModes)
{
    EXPECT_EQ(Rules::resolveAccountKey(row({{"id", 7}, {"platform", "Binance"}})), "id:7");
    EXPECT_EQ(Rules::resolveAccountKey(row({{"platform", "OKX"}, {"name", "main"}})), "OKX::main");
    EXPECT_TRUE(Rules::matchesAccount(row({{"accountKey", "id:7"}}), "ID:7"));
    EXPECT_TRUE(Rules::matchesAccount(row({{"accountKey", "id:7"}, {"platform", "Binance"}}), "Binance:id:7"));
    EXPECT_FALSE(Rules::matchesAccount(row({{"accountKey", "id:7"}, {"platform", "OKX"}}), "Binance:id:7"));
    EXPECT_FALSE(Rules::matchesAccount(row({}), ""));

    EXPECT_TRUE(Rules::matchesSymbol(row({{"symbol", "btc-usdt-swap"}}), "BTCUSDT"));
    EXPECT_FALSE(Rules::matchesSymbol(row({{"symbol", ""}, {"instId", "BTC-USDT"}}), "BTCUSDT"));

    EXPECT_EQ(Rules::resolveFuturesMode(row({{"mode", "USDC-M"}})), "USDT");
    EXPECT_EQ(Rules::resolveFuturesMode(row({{"symbol", "BTCUSD"}})), "COIN");
    EXPECT_EQ(Rules::resolveFuturesMode(row({})), "");
    EXPECT_TRUE(Rules::matchesFuturesMode(row({}), "COIN"));
    EXPECT_FALSE(Rules::matchesFuturesMode(row({{"productType", "COIN-FUTURES"}}), "USDT"));
}

TEST_F(TradeLineRulesTest, PricesLinesAndSideWords)
{
    EXPECT_TRUE(Rules::isNearPrice(65000, 65000.06));
    EXPECT_FALSE(Rules::isNearPrice(65000, 65000.07));
    EXPECT_TRUE(Rules::isNearPrice(0, 0.000000005));
    EXPECT_FALSE(Rules::isNearPrice(std::nan(""), 1));

    const QVariantMap shortRow = row({{"side", "SELL"}, {"takeProfitPrice", 100}, {"orderId", "5"}});
    EXPECT_FALSE(
        Rules::matchesTradeLineSideTag(shortRow, line(LumtraTradeLineType::takeProfit, 100, "TP order(Long)")));
    EXPECT_TRUE(Rules::matchesTradeLineSideTag(shortRow, line(LumtraTradeLineType::takeProfit, 100, "TP")));
    EXPECT_TRUE(Rules::matchesTradeLineByOrder(shortRow, line(LumtraTradeLineType::takeProfit, 100, "TP", "group:5")));
    EXPECT_FALSE(Rules::matchesTradeLineByOrder(shortRow, line(LumtraTradeLineType::takeProfit, 100, "TP", "group:6")));
    EXPECT_FALSE(Rules::matchesTradeLineByOrder(shortRow, line(LumtraTradeLineType::stopLoss, 100)));

    EXPECT_EQ(Rules::toInt(QVariant(12.9)), 12);
    EXPECT_EQ(Rules::toInt(QVariant("1700000000000.5")), 0);
    EXPECT_EQ(Rules::resolveTradeLineRowTime(row({{"uTime", "1700000000000"}})), 1700000000000);
}

TEST_F(TradeLineRulesTest, ScoringPrefersTheRowBehindTheLine)
{
    const QVariantMap plain = row({{"orderId", "1"}, {"price", 10}});
    const QVariantMap reduceOnly = row({{"orderId", "2"}, {"price", 10}, {"reduceOnly", true}});
    const QVariantMap algo = row({{"algoId", "3"}, {"price", 10}, {"isAlgo", true}});
    const LumtraTradeLine limit = line(LumtraTradeLineType::limitOrder, 10);
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(plain, limit), 100);
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(reduceOnly, limit), 80);
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(algo, limit), 20);

    const LumtraTradeLine tp = line(LumtraTradeLineType::takeProfit, 110);
    const QVariantMap separate = row({{"algoId", "4"}, {"isAlgo", true}, {"reduceOnly", true}});
    const QVariantMap withAttached = row({{"orderId", "5"}, {"attachAlgoOrds", QVariantList{row({{"tpOrdPx", 110}})}}});
    QVariantMap sameIds = withAttached;
    sameIds.insert("algoId", "5");
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(separate, tp), 140);
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(withAttached, tp), 120);
    EXPECT_EQ(Rules::scoreOpenOrderTradeLineMatch(sameIds, tp), 20);

    QStringList printed;
    DebugPrinter::setSink([&printed](const QString &text) { printed.append(text); });
    EXPECT_EQ(Rules::pickBestOpenOrderTradeLineMatch({algo, reduceOnly, plain}, limit), plain);
    QVariantMap later = plain;
    later.insert("time", 1500);
    QVariantMap earlier = plain;
    earlier.insert("time", 1000);
    EXPECT_EQ(Rules::pickBestOpenOrderTradeLineMatch({later, earlier}, limit), later);
    EXPECT_EQ(Rules::pickBestOpenOrderTradeLineMatch({earlier, later}, limit), later);
    EXPECT_EQ(Rules::pickBestOpenOrderTradeLineMatch({earlier, earlier}, limit), earlier);
    DebugPrinter::setSink({});
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.first().startsWith(
        "[TradeLine][resolve][score] lineType=LumtraTradeLineType.limitOrder linePrice=10.0"));
    EXPECT_EQ(Rules::describeOpenOrderCandidates({}), "[]");
}

} // namespace
