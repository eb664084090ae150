#include "tests/ui/pages/blueprint/mount_window_support.h"

#include "ui/pages/home/home_controller.h"

namespace {

using namespace mount_window_test;
namespace Rules = BlueprintTradeMountRules;

using TradeMountStateTest = MountWindowTest;

TEST(TradeMountRules, LeverageSliderAndRiskFields)
{
    EXPECT_EQ(Rules::leverageForPercent(50, 125), 63);
    EXPECT_EQ(Rules::leverageForPercent(100, 125), 125);
    EXPECT_EQ(Rules::leverageForPercent(0, 125), 1);
    EXPECT_EQ(Rules::leverageForPercent(100, 300), 125); // a row maximum above 125 is 125
    EXPECT_EQ(Rules::sliderPercent(5, 1), 0);
    EXPECT_DOUBLE_EQ(Rules::sliderPercent(63, 125), 50.0);

    struct Case {
        QVariant value;
        int maximum;
        int expected;
    };
    for (const Case &c : {Case{QVariant(), 125, 10}, Case{QStringLiteral("20"), 125, 20}, Case{12.6, 125, 13},
                          Case{QStringLiteral("12.5"), 125, 10}, Case{0, 125, 1}, Case{300, 125, 125},
                          Case{QStringLiteral("abc"), 5, 5}}) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(Rules::normalizeLeverage(c.value, c.maximum), c.expected);
    }

    EXPECT_EQ(Rules::parseRiskNumber(QStringLiteral("  ")), 0.0);
    EXPECT_EQ(Rules::parseRiskNumber(QStringLiteral("250.5")), 250.5);
    EXPECT_FALSE(Rules::parseRiskNumber(QStringLiteral("1O0")));
    EXPECT_FALSE(Rules::parseRiskNumber(QStringLiteral("-5")));
    EXPECT_EQ(Rules::parseRiskCount(QStringLiteral("12")), 12);
    EXPECT_FALSE(Rules::parseRiskCount(QStringLiteral("2.5")));

    BlueprintParamSchema number{QStringLiteral("qty"), QStringLiteral("Qty"), BlueprintParamType::number};
    EXPECT_EQ(Rules::displayTextForValue(number, 2.50), QStringLiteral("2.5"));
    EXPECT_EQ(Rules::displayTextForValue(number, 3.0), QStringLiteral("3"));
    EXPECT_EQ(Rules::trimTrailingZeros(QStringLiteral("1.50e-7")), QStringLiteral("1.50e-7"));
    EXPECT_EQ(Rules::formatColor(*Rules::parseColor(QStringLiteral("00FF00"))), QStringLiteral("#FF00FF00"));
    EXPECT_EQ(Rules::parseColor(QStringLiteral("00000000"))->alpha(), 0);
    EXPECT_FALSE(Rules::parseColor(QStringLiteral("green")));
    BlueprintParamSchema shape{QStringLiteral("shape"), QStringLiteral("Shape"), BlueprintParamType::select};
    EXPECT_TRUE(Rules::shapeGlyph(shape, QStringLiteral("circle_sharp")));
    EXPECT_FALSE(Rules::shapeGlyph(shape, QStringLiteral("circle")));
}

TEST_F(TradeMountStateTest, StateDerivesFromTheArgumentsAndTheOpenCharts)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    BlueprintTradeMountEditorInputs inputs;
    inputs.blueprintId = QStringLiteral("bp_trend");
    inputs.symbol = QStringLiteral("btc-usdt");
    inputs.marketType = QStringLiteral("Futures");
    BlueprintTradeMountEditorState fromChart(*controller, inputs, nullptr);
    EXPECT_EQ(fromChart.symbol(), QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(fromChart.symbolLocked());
    EXPECT_EQ(fromChart.marketType(), QStringLiteral("futures"));
    EXPECT_EQ(fromChart.runtimeMode(), QStringLiteral("paper"));
    EXPECT_TRUE(fromChart.autoTradingEnabled());
    EXPECT_TRUE(fromChart.mountId().startsWith(QStringLiteral("mount_")));
    EXPECT_EQ(fromChart.blueprintId(), QStringLiteral("bp_trend"));
    EXPECT_EQ(fromChart.leverage().text(), QStringLiteral("10"));
    EXPECT_EQ(fromChart.maxOrderValue().text(), QStringLiteral("0"));
    // The exposed parameters start at the blueprint's values.
    EXPECT_EQ(fromChart.parameterValues().value(QStringLiteral("n_sma::period")).toInteger(), 30);

    // The tab index of the window's arguments.
    struct Tab {
        QVariant argument;
        int expected;
    };
    for (const Tab &tab : {Tab{7, 3}, Tab{-2, 0}, Tab{QStringLiteral("abc"), 0}, Tab{QStringLiteral(" 2 "), 2}}) {
        const AppWindowEntry entry({{QStringLiteral("initialTabIndex"), tab.argument}},
                                   AppWindowLifecycleState::Attached, AppWindowSceneType::BlueprintTradeMount,
                                   QStringLiteral("Mount"), QStringLiteral("w1"));
        EXPECT_EQ(BlueprintTradeMountDialog::inputsFromEntry(entry).initialTabIndex, tab.expected)
            << tab.argument.toString().toStdString();
    }

    // Only symbols open on a home tile or in a chart window are offered, sorted by their text.
    BlueprintTradeMountEditorInputs fromList;
    fromList.blueprintId = QStringLiteral("bp_trend");
    EXPECT_TRUE(BlueprintTradeMountEditorState(*controller, fromList, nullptr).symbol().isEmpty());
    HomeController &home = startController();
    home.chartWindows.set({std::make_shared<ChartWindowModel>(
        ChartWindowModelArgs{QStringLiteral("ETH-USDT"), QStringLiteral("ETH"), QStringLiteral("USDT"),
                             QStringLiteral("15m"), QStringLiteral("Spot")})});
    openChart();
    const QList<Rules::SymbolOption> options = BlueprintTradeMountEditorState::availableSymbolOptions();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].displayText(), QStringLiteral("BTCUSDT / Futures"));
    EXPECT_EQ(options[1].displayText(), QStringLiteral("ETHUSDT / Spot"));
    BlueprintTradeMountEditorState listed(*controller, fromList, nullptr);
    EXPECT_EQ(listed.symbol(), QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(listed.symbolLocked());
    EXPECT_EQ(listed.marketType(), QStringLiteral("futures"));
    // Choosing the spot chart keeps the blueprint (it runs on both) and the parameters start over.
    listed.setParameterText(listed.parameters().first(), QStringLiteral("44"));
    listed.handleSymbolChanged(options[1].key());
    EXPECT_EQ(listed.marketType(), QStringLiteral("spot"));
    EXPECT_EQ(listed.blueprintId(), QStringLiteral("bp_trend"));
    EXPECT_EQ(listed.parameterValues().value(QStringLiteral("n_sma::period")).toInteger(), 30);
    EXPECT_EQ(listed.maxLeverage(), 1);
}

TEST_F(TradeMountStateTest, MaximumLeverageComesFromTheCatalogThenThePlatform)
{
    const auto row = [](const QVariant &maxLever) {
        return QVariantMap{{QStringLiteral("platform"), QStringLiteral("BINANCE")},
                           {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                           {QStringLiteral("mode"), QStringLiteral("USDT")},
                           {QStringLiteral("max_lever"), maxLever}};
    };
    const std::optional<QVariantMap> binance = account(QStringLiteral("7"), QStringLiteral("main"));
    const std::optional<QVariantMap> unknown = account(QStringLiteral("8"), QStringLiteral("x"),
                                                       QStringLiteral("Nowhere"));
    struct Case {
        const char *name;
        QList<QVariantMap> catalog;
        std::optional<QVariantMap> account;
        QString market;
        int expected;
    };
    for (const Case &c : {Case{"spot", {row(75.9)}, binance, QStringLiteral("spot"), 1},
                          Case{"catalog", {row(75.9)}, binance, QStringLiteral("futures"), 75},
                          Case{"catalog text", {row(QStringLiteral("20"))}, binance, QStringLiteral("futures"), 20},
                          Case{"catalog zero, platform", {row(0)}, binance, QStringLiteral("futures"), 50},
                          Case{"no row, platform", {}, binance, QStringLiteral("futures"), 50},
                          Case{"nothing", {}, unknown, QStringLiteral("futures"), 125},
                          Case{"above 125", {row(200)}, binance, QStringLiteral("futures"), 125}}) {
        SCOPED_TRACE(c.name);
        config->futuresSymbolCatalog.set(c.catalog);
        EXPECT_EQ(Rules::resolveMaxLeverage(c.account, c.market, QStringLiteral("BTCUSDT")), c.expected);
    }
}

TEST_F(TradeMountStateTest, TheConflictRuleMatchesAccountSymbolAndMarket)
{
    QList<BlueprintTradeMount> list{mountOf(QStringLiteral("other"), QStringLiteral("bp"), QStringLiteral("id:99"),
                                            BlueprintTradeMountStatus::running, 1),
                                    mountOf(QStringLiteral("spot"), QStringLiteral("bp"), myKey(),
                                            BlueprintTradeMountStatus::running, 1, BlueprintTradeMountMarketType::spot),
                                    mountOf(QStringLiteral("mine"), QStringLiteral("bp"), myKey(),
                                            BlueprintTradeMountStatus::stopped, 1)};
    list[1].symbol = QStringLiteral("btc_usdt");
    EXPECT_EQ(Rules::findExistingMount(myKey(), QStringLiteral("futures"), list, QStringLiteral("BTC/USDT"))->id,
              QStringLiteral("mine"));
    EXPECT_EQ(Rules::findExistingMount(myKey(), QStringLiteral("Spot"), list, QStringLiteral("btcusdt"))->id,
              QStringLiteral("spot"));
    EXPECT_FALSE(Rules::findExistingMount(myKey(), QStringLiteral("futures"), list, QStringLiteral("BTCUSDT"),
                                          QStringLiteral("mine")));
    // A target without a key matches every account's mount.
    EXPECT_EQ(Rules::findExistingMount(QString(), QStringLiteral("futures"), list, QStringLiteral("BTCUSDT"))->id,
              QStringLiteral("other"));
}

} // namespace
