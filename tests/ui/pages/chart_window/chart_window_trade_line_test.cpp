// A trader drags the line of a resting futures limit order on a chart window:
// the real window over the harness (candles over HTTP, the order change over
// Binance's order socket), driven only by mouse events on the line's label.
#include "tests/ui/pages/chart_window/chart_window_ui_support.h"

#include "chart/src/interaction/trade_line_interaction.h"
#include "chart/src/renderer/lumtra_trade_line_label_layout.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/exchange_kit/decimal_step.h"
#include "core/net/vendor_endpoints.h"
#include "core/orders/service/order_service.h"
#include "core/trading/trade_line_mutation_gateway.h"
#include "tests/core/orders/order_test_support.h"

#include <QJsonDocument>
#include <QLabel>

using namespace chart_window_test;

namespace {

class ChartWindowTradeLineTest : public ChartWindowUiTest {
protected:
    void SetUp() override
    {
        ChartWindowUiTest::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        const QVariantMap main{{"id", "7"},
                               {"platform", "Binance"},
                               {"name", "Main"},
                               {"apiKey", binance_test::kApiKey},
                               {"apiSecret", binance_test::kApiSecret}};
        accounts->accounts.set({main});
        accounts->current = main;
        // The symbol list with Binance's filters, loaded as the start-up does.
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(rest.baseUrl() + QStringLiteral("/api")));
        rest.route("GET", QStringLiteral("/api/exchangeInfo"),
                   ScriptedHttpReply::json(
                       R"({"code":0,"data":{"spot":[],"futures":[{"platform":"Binance","symbol":"BTCUSDT",)"
                       R"("mode":"USDT","type":"Futures","base_asset":"BTC","quote_asset":"USDT","prefix":"BTC",)"
                       R"("suffix":"USDT","min_lever":1,"max_lever":125,"extra":{)"
                       R"("PRICE_FILTER":{"tickSize":"0.10","minPrice":"556.80","maxPrice":"4529764"},)"
                       R"("LOT_SIZE":{"stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
                       R"("MARKET_LOT_SIZE":{"stepSize":"0.001","minQty":"0.001","maxQty":"120"},)"
                       R"("MIN_NOTIONAL":{"notional":"100"}}}]}})"));
        testing_support::runTask(config->syncSymbolsFromServer());
        ASSERT_TRUE(config->findSymbolCatalogItem(true, QStringLiteral("Binance"), QStringLiteral("BTCUSDT")));
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        OrderServiceTradeLineMutationGateway::install();
        // The trader keeps order lines shown.
        AppChartSettings settings = config->chartSettings();
        settings.showTradeLines = true;
        config->chartSettings.set(settings);
        // Binance answers an amend with the order as it now rests (the tests'
        // order 325078477): the asked price, quantity and sides.
        ws.addResponder([](const RecordedWsFrame &frame) {
            if (binance_test::method(frame) != u"order.modify")
                return QList<ScriptedWsFrame>();
            QJsonObject reply = binance_rows::futuresModifyReplyOfTheTests();
            QJsonObject result = reply.value("result").toObject();
            const QJsonObject params = frame.json().value("params").toObject();
            result.insert("price", params.value("price"));
            result.insert("origQty", params.value("quantity"));
            result.insert("side", params.value("side"));
            result.insert("positionSide", params.value("positionSide"));
            reply.insert("result", result);
            reply.insert("id", frame.json().value("id"));
            return QList{ScriptedWsFrame::json(reply)};
        });
    }

    void TearDown() override
    {
        ChartWindowUiTest::TearDown();
        VendorEndpoints::setApiBaseUrl({});
    }

    QList<QJsonObject> modifies() const
    {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (binance_test::method(frame) == u"order.modify")
                found.append(frame.json().value("params").toObject());
        return found;
    }

    // The price a line's label shows ("BUY 35050.0" reads 35050).
    static double shownPrice(QWidget *label)
    {
        const QString text = label->accessibleName();
        return text.section(u' ', -1).remove(u',').toDouble();
    }

    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
    const QString key = QStringLiteral("id:7");
};

TEST_F(ChartWindowTradeLineTest, DraggingALimitLineAmendsTheOrderOnceAndTheLineStaysWhereItWasDropped)
{
    const QVariantMap limit{{"platform", "Binance"}, {"accountKey", key},      {"symbol", "BTCUSDT"},
                            {"orderId", 325078477},  {"side", "BUY"},          {"positionSide", "LONG"},
                            {"type", "LIMIT"},       {"price", 35050.0},       {"baseQty", 0.05},
                            {"status", "NEW"},       {"time", kNowMs - 60'000}};
    orders->futuresOpenOrders.set({limit});

    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto *chart = page->findChild<LumtraChartWidget *>();
    ASSERT_TRUE(chart);
    QWidget *label = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        label = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-0-preview"));
        return label && label->isVisible();
    }));
    const double before = shownPrice(label);
    ASSERT_DOUBLE_EQ(before, 35050.0);
    EXPECT_TRUE(label->accessibleName().startsWith(QStringLiteral("Limit order(Long) ")))
        << "a plain limit order reads as one: " << label->accessibleName().toStdString();

    // Grab the label's handle and drag the line up by 60 pixels.
    const LumtraTradeLineLabelLayout layout = *chart->tradeLineInteraction().labelLayout(
        *chart->tradeLineInteraction().tradeLines().at(0));
    // The pointer moves on the screen; the label follows it.
    const QPoint grip = label->mapToGlobal((layout.dragHandleRect.center() - layout.boxRect.topLeft()).toPoint());
    ui_events::atGlobal(label, QEvent::MouseButtonPress, grip);
    for (int dy = 3; dy < 60; dy += 19)
        ui_events::atGlobal(label, QEvent::MouseMove, grip - QPoint(0, dy));
    ui_events::atGlobal(label, QEvent::MouseMove, grip - QPoint(0, 60));
    EXPECT_TRUE(chart->findChild<QWidget *>(QStringLiteral("trade-line-label-0-origin")))
        << "the ghost of the line's start while dragging";
    ui_events::atGlobal(label, QEvent::MouseButtonRelease, grip - QPoint(0, 60));

    // One amend reaches Binance's order socket, for this order, at the dropped price.
    ASSERT_TRUE(waitUntil([&] {
        return orders->futuresOpenOrders().size() == 1
               && orders->futuresOpenOrders().first().value("price").toDouble() != 35050.0;
    }));
    settle();
    ASSERT_EQ(modifies().size(), 1);
    const QJsonObject sent = modifies().first();
    EXPECT_EQ(sent.value("symbol").toString(), "BTCUSDT");
    EXPECT_EQ(sent.value("orderId").toVariant().toString(), "325078477");
    EXPECT_EQ(sent.value("side").toString(), "BUY");
    EXPECT_EQ(sent.value("quantity").toVariant().toString(), "0.05");
    EXPECT_TRUE(binance_test::hasValidSignature(sent));
    const double sentPrice = sent.value("price").toVariant().toString().toDouble();
    EXPECT_GT(sentPrice, before) << "dragged up, the price rises";
    EXPECT_EQ(DecimalStep::nearest(sentPrice, 0.1), sentPrice) << "on BTCUSDT's 0.10 tick";
    EXPECT_LE(sent.value("price").toString().section(u'.', 1).size(), 1)
        << sent.value("price").toString().toStdString();
    EXPECT_DOUBLE_EQ(orders->futuresOpenOrders().first().value("price").toDouble(), sentPrice);

    // What the screen shows: one line, at the sent price, where the pointer let go.
    ASSERT_EQ(chart->tradeLineInteraction().tradeLines().size(), 1);
    label = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-0-preview"));
    ASSERT_TRUE(label);
    EXPECT_DOUBLE_EQ(shownPrice(label), sentPrice);
    const LumtraTradeLineLabelLayout after = *chart->tradeLineInteraction().labelLayout(
        *chart->tradeLineInteraction().tradeLines().at(0));
    EXPECT_NEAR(after.boxRect.center().y(), layout.boxRect.center().y() - 60, 3);
    QWidget *ghost = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-0-origin"));
    EXPECT_FALSE(ghost && ghost->isVisible()) << "no ghost once the drag ended";
    savePng(page, QStringLiteral("chart_window_trade_line_en_US"));

    // The same window in Chinese shows the moved line.
    testing_support::runTask(manager().closeAllSecondaryWindows());
    settle();
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    page = openChart();
    ASSERT_TRUE(page);
    chart = page->findChild<LumtraChartWidget *>();
    ASSERT_TRUE(waitUntil([&] {
        label = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-0-preview"));
        return label && label->isVisible();
    }));
    EXPECT_DOUBLE_EQ(shownPrice(label), sentPrice);
    savePng(page, QStringLiteral("chart_window_trade_line_zh_CN"));
    EXPECT_EQ(modifies().size(), 1) << "nothing sent again";
}

// A position's stop-loss line dragged on the chart lands on the 0.10 tick:
// Binance's protective order is replaced over its order socket with the
// trigger price on the tick, and the line shows that price.
TEST_F(ChartWindowTradeLineTest, DraggingAStopLossLineReplacesTheProtectiveOrderOnTheTick)
{
    orders->futuresPositions.set({{{"platform", "Binance"},
                                   {"accountKey", key},
                                   {"symbol", "BTCUSDT"},
                                   {"mode", "USDT"},
                                   {"positionSide", "LONG"},
                                   {"positionAmt", 0.05},
                                   {"qty", 0.05},
                                   {"openAvgPrice", 35060.0},
                                   {"markPrice", 35100.0},
                                   {"stopLossPrice", 35040.0}}});
    // The protective order as Binance lists it among the open algo orders.
    orders->futuresOpenOrders.set({{{"platform", "Binance"},
                                    {"accountKey", key},
                                    {"symbol", "BTCUSDT"},
                                    {"side", "SELL"},
                                    {"positionSide", "BOTH"},
                                    {"type", "STOP_MARKET"},
                                    {"stopLossPrice", 35040.0},
                                    {"orderId", 2146760},
                                    {"algoId", 2146760},
                                    {"clientAlgoId", "lm_sl_1"},
                                    {"clientOrderId", "lm_sl_1"},
                                    {"closePosition", true},
                                    {"reduceOnly", true},
                                    {"isAlgo", true},
                                    {"qty", 0.0},
                                    {"status", "NEW"},
                                    {"time", kNowMs - 60'000}}});
    // Binance answers the cancel and the new protective order as it rests.
    ws.addResponder([](const RecordedWsFrame &frame) {
        const QString method = binance_test::method(frame);
        const QJsonObject params = frame.json().value("params").toObject();
        if (method == u"algoOrder.cancel")
            return QList{ScriptedWsFrame::json({{"id", frame.json().value("id")},
                                                {"status", 200},
                                                {"result", QJsonObject{{"algoId", params.value("algoId")},
                                                                       {"clientAlgoId", "lm_sl_1"},
                                                                       {"code", "200"},
                                                                       {"msg", "success"}}}})};
        if (method != u"algoOrder.place")
            return QList<ScriptedWsFrame>();
        QJsonObject reply = binance_test::payloadObject(QStringLiteral("ws_algo_order_place.json"));
        QJsonObject result = reply.value("result").toObject();
        result.insert("triggerPrice", params.value("triggerPrice"));
        result.insert("algoId", 2146761);
        reply.insert("result", result);
        reply.insert("id", frame.json().value("id"));
        return QList{ScriptedWsFrame::json(reply)};
    });

    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto *chart = page->findChild<LumtraChartWidget *>();
    ASSERT_TRUE(chart);
    int index = -1;
    QWidget *label = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<LumtraTradeLinePtr> lines = chart->tradeLineInteraction().tradeLines();
        // Lines at one price show one label: the one on top.
        for (int i = 0; i < lines.size(); ++i) {
            label = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-%1-preview").arg(i));
            if (lines[i]->type() == LumtraTradeLineType::stopLoss && label && label->isVisible()) {
                index = i;
                return true;
            }
        }
        return false;
    })) <<
        [&] {
            QStringList shown;
            for (const LumtraTradeLinePtr &line : chart->tradeLineInteraction().tradeLines())
                shown << QStringLiteral("%1 %2").arg(line->label()).arg(line->price());
            return shown.join(" / ").toStdString();
        }();
    ASSERT_DOUBLE_EQ(shownPrice(label), 35040.0) << label->accessibleName().toStdString();

    // Grab the label's handle and drag the line down by 40 pixels.
    const LumtraTradeLineLabelLayout layout = *chart->tradeLineInteraction().labelLayout(
        *chart->tradeLineInteraction().tradeLines().at(index));
    const QPoint grip = label->mapToGlobal((layout.dragHandleRect.center() - layout.boxRect.topLeft()).toPoint());
    ui_events::atGlobal(label, QEvent::MouseButtonPress, grip);
    for (int dy = 3; dy < 40; dy += 7)
        ui_events::atGlobal(label, QEvent::MouseMove, grip + QPoint(0, dy));
    ui_events::atGlobal(label, QEvent::MouseMove, grip + QPoint(0, 40));
    ui_events::atGlobal(label, QEvent::MouseButtonRelease, grip + QPoint(0, 40));

    const auto calls = [&](const char *method) {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (binance_test::method(frame) == QLatin1String(method))
                found.append(frame.json().value("params").toObject());
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return !calls("algoOrder.place").isEmpty(); }))
        << "nothing placed; alerts: " << alerts(page).size();
    settle();
    EXPECT_EQ(calls("algoOrder.cancel").size(), 1);
    ASSERT_EQ(calls("algoOrder.place").size(), 1);
    const QJsonObject placed = calls("algoOrder.place").first();
    EXPECT_TRUE(binance_test::hasValidSignature(placed));
    const QString sent = placed.value("triggerPrice").toVariant().toString();
    const double sentPrice = sent.toDouble();
    EXPECT_LT(sentPrice, 35040.0) << "dragged down, the stop goes lower";
    EXPECT_EQ(DecimalStep::nearest(sentPrice, 0.1), sentPrice) << sent.toStdString();
    EXPECT_LE(sent.section(u'.', 1).size(), 1) << "off BTCUSDT's 0.10 tick: " << sent.toStdString();
    EXPECT_EQ(placed.value("type").toString(), "STOP_MARKET");
    EXPECT_EQ(placed.value("symbol").toString(), "BTCUSDT");
    // The line shows the price sent, not where the pointer let go between ticks.
    const auto shownAtSentPrice = [&] {
        const QList<LumtraTradeLinePtr> lines = chart->tradeLineInteraction().tradeLines();
        for (int i = 0; i < lines.size(); ++i) {
            QWidget *shown = chart->findChild<QWidget *>(QStringLiteral("trade-line-label-%1-preview").arg(i));
            if (lines[i]->type() == LumtraTradeLineType::stopLoss && shown && shown->isVisible())
                return lines[i]->price() == sentPrice && shownPrice(shown) == sentPrice;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(shownAtSentPrice));
    savePng(page, QStringLiteral("chart_window_stop_loss_en_US"));
}

} // namespace
