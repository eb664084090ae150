#include "tests/ui/pages/chart_window/chart_window_ui_support.h"

#include "core/format/number_format_utils.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"

#include "ui/pages/depth_window/depth_chart_widget.h"
#include "ui/pages/depth_window/depth_controller.h"
#include "ui/pages/depth_window/depth_window_page.h"

#include <QJsonArray>
#include <QLabel>

#include <cmath>
#include <map>

using namespace chart_window_test;
using namespace std::chrono_literals;

namespace {

// ---- Decimals -------------------------------------------------------------------------

QList<DepthPoint> side(const QList<std::pair<double, double>> &levels)
{
    QList<DepthPoint> points;
    double running = 0;
    for (const auto &[price, quantity] : levels) {
        running += quantity;
        points.append({price, quantity, running});
    }
    return points;
}

TEST(DepthChartDecimalsTest, InferredCountsFollowTheBook)
{
    struct Case {
        double value;
        int max;
        int decimals;
    };
    for (const Case &c : {Case{0.00000012, 12, 8}, Case{100.0, 12, 0}, Case{1.23, 12, 2}, Case{0.1234567890123, 12, 12},
                          Case{0, 12, 0}, Case{std::nan(""), 12, 0}, Case{-2.5, 12, 1}, Case{1.2e-7, 6, 6}})
        EXPECT_EQ(DepthChartDecimals::decimalPlacesForValue(c.max, c.value), c.decimals) << c.value;
    // Totals 1234.5 and 0.8: two axis decimals; a largest total of 0.0123: five.
    EXPECT_EQ(DepthChartDecimals::inferAxisQtyDecimals(side({{10, 1234.5}}), side({{11, 0.8}})), 2);
    EXPECT_EQ(DepthChartDecimals::inferAxisQtyDecimals(side({{10, 0.0123}}), {}), 5);
    EXPECT_EQ(DepthChartDecimals::inferPriceDecimals({}, {}), 2);
    EXPECT_EQ(DepthChartDecimals::inferPriceDecimals(side({{0.00000012, 1}}), {}), 8);
    EXPECT_EQ(DepthChartDecimals::inferTipQtyDecimals({}, {}, 3), 3);
}

TEST(DepthChartDecimalsTest, CountsNeverGoDown)
{
    DepthChartDecimals::Stable stable;
    stable.update(side({{100.123456, 1}}), side({{100.123457, 1}}));
    EXPECT_EQ(stable.price(), 6);
    stable.update(side({{100.12, 1}}), side({{100.13, 1}}));
    EXPECT_EQ(stable.price(), 6);
    const int axis = stable.axisQty();
    stable.update(side({{100, 5000}}), {});
    EXPECT_EQ(stable.axisQty(), axis);
}

TEST(DepthPageTest, ChartHeightBarsAndPrices)
{
    EXPECT_EQ(DepthPage::resolveChartHeight(600), 190);
    EXPECT_EQ(DepthPage::resolveChartHeight(400), 150);
    EXPECT_EQ(DepthPage::resolveChartHeight(std::nullopt), 190);
    EXPECT_EQ(DepthPage::formatLevelPrice(43250), "43250.0");
    EXPECT_EQ(DepthPage::formatLevelPrice(0.0005), "0.0005");
    EXPECT_DOUBLE_EQ(DepthPage::barRatio(1, 1000), 0.03);
    EXPECT_DOUBLE_EQ(DepthPage::barRatio(0, 1000), 0);
    EXPECT_DOUBLE_EQ(DepthPage::barRatio(500, 1000), 0.5);
    EXPECT_EQ((QList<int>{DepthController::retryDelayMs(1), DepthController::retryDelayMs(2),
                          DepthController::retryDelayMs(3), DepthController::retryDelayMs(7)}),
              (QList<int>{2000, 5000, 10000, 10000}));
}

// ---- The book feed over the harness, on the fake clock ------------------------------------------

class DepthFeedTest : public ChartWindowHarness {
protected:
    DepthController &open(const QString &type, std::optional<QString> mode)
    {
        auto controller = std::make_unique<DepthController>();
        controller->setOrderData("BTCUSDT", type, mode);
        return ServiceLocator::instance().put<DepthController>(std::move(controller),
                                                               PutOptions{false, "depth_window_1"});
    }
    void publish(std::optional<QString> mode, QList<DepthLevel> bids, QList<DepthLevel> asks = {},
                 bool snapshot = false)
    {
        streams->depthStream().publish({"BTCUSDT", mode, 1, bids, asks, snapshot});
    }
    static QList<std::pair<double, double>> levels(const QList<DepthLevelModel> &side)
    {
        QList<std::pair<double, double>> out;
        for (const DepthLevelModel &level : side)
            out.append({level.price, level.qty});
        return out;
    }
    QByteArray snapshot = binance_rows::depthOfTheTests();
};

TEST_F(DepthFeedTest, UpdatesWithinOneWindowAreMergedLevelByLevel)
{
    rest.route("GET", "/fapi/v1/depth", ScriptedHttpReply::json(snapshot));
    DepthController &depth = open("Futures", "USDT");
    ASSERT_TRUE(waitUntil([&] { return !depth.isLoading(); }));
    ASSERT_TRUE(depth.depthBook());
    EXPECT_EQ(levels(depth.depthBook()->bids), (QList<std::pair<double, double>>{{4.1, 12}, {4.0, 431}}));
    EXPECT_TRUE(requestsTo("GET", "/fapi/v1/depth").last().rawQuery.contains("symbol=BTCUSDT"));

    publish("USDT", {{4.1, 0}});             // removes 4.1
    publish("USDT", {{3.9, 5}}, {{4.2, 1}}); // a later update of other levels
    publish("COIN", {{3.5, 9}});             // another contract family
    streams->depthStream().publish({"ETHUSDT", QString("USDT"), 1, {{3.4, 1}}, {}, false});
    clock->advance(199ms);
    EXPECT_EQ(depth.depthBook()->bids.size(), 2); // nothing yet
    clock->advance(1ms);
    EXPECT_EQ(levels(depth.depthBook()->bids), (QList<std::pair<double, double>>{{4.0, 431}, {3.9, 5}}));
    EXPECT_EQ(depth.askPoints().last().cumulative, 16); // 3 + 12 + 1
    EXPECT_EQ(depth.bidPoints().first(), (DepthPoint{4.0, 431, 431}));

    // A snapshot replaces what was pending.
    publish("USDT", {{4.0, 1}});
    publish("USDT", {{5, 1}}, {{6, 2}}, true);
    clock->advance(200ms);
    EXPECT_EQ(levels(depth.depthBook()->bids), (QList<std::pair<double, double>>{{5, 1}}));
    EXPECT_EQ(levels(depth.depthBook()->asks), (QList<std::pair<double, double>>{{6, 2}}));
}

TEST_F(DepthFeedTest, ASpotBookIgnoresModedPayloads)
{
    rest.route("GET", "/api/v3/depth", ScriptedHttpReply::json(snapshot));
    DepthController &depth = open("Spot", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !depth.isLoading(); }));
    publish("USDT", {{4.1, 0}});
    clock->advance(200ms);
    EXPECT_EQ(depth.depthBook()->bids.size(), 2);
    publish(std::nullopt, {{4.1, 0}});
    clock->advance(200ms);
    EXPECT_EQ(depth.depthBook()->bids.size(), 1);
}

TEST_F(DepthFeedTest, AFailedSnapshotIsAskedForAgainAfter2Then5Then10Seconds)
{
    rest.route("GET", "/api/v3/depth",
               QList<ScriptedHttpReply>{ScriptedHttpReply::json("{}", 500), ScriptedHttpReply::json("{}", 500),
                                        ScriptedHttpReply::json("{}", 500), ScriptedHttpReply::json(snapshot)});
    DepthController &depth = open("Spot", std::nullopt);
    const auto asked = [&] { return requestsTo("GET", "/api/v3/depth").size(); };
    ASSERT_TRUE(waitUntil([&] { return depth.retryArmed(); }));
    EXPECT_TRUE(depth.isRetrying());
    EXPECT_FALSE(depth.isLoading());
    EXPECT_FALSE(depth.depthBook());
    // Payloads meanwhile have no book to land in.
    publish(std::nullopt, {{1, 1}});
    clock->advance(200ms);
    EXPECT_FALSE(depth.depthBook());
    clock->advance(1799ms);
    EXPECT_EQ(asked(), 1);
    clock->advance(1ms);
    // The retry text stays up between attempts, so wait for the next timer
    // itself: the clock may only move once the failed reply has armed it.
    ASSERT_TRUE(waitUntil([&] { return asked() == 2 && depth.snapshotAttempts() == 2 && depth.retryArmed(); }));
    clock->advance(4999ms);
    EXPECT_EQ(asked(), 2);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return asked() == 3 && depth.snapshotAttempts() == 3 && depth.retryArmed(); }));
    clock->advance(9999ms);
    EXPECT_EQ(asked(), 3);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return depth.depthBook().has_value(); }));
    EXPECT_FALSE(depth.isRetrying());
    EXPECT_EQ(asked(), 4);
    // Closing stops any further attempt.
    ServiceLocator::instance().remove<DepthController>("depth_window_1");
}

// ---- The window -------------------------------------------------------------------------------

class DepthWindowTest : public ChartWindowUiTest {
protected:
    DepthPage *openDepth(const QString &type, std::optional<QString> mode)
    {
        testing_support::runTask(MarketWindowOpeners::openDepthWindow(" btcusdt ", type, mode, std::nullopt));
        DepthPage *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const QList<AppWindowEntry> entries = windowsOf(AppWindowSceneType::Depth);
            page = entries.isEmpty() ? nullptr : pageOf<DepthPage>(entries.last());
            return page && page->isVisible() && page->contentState() != 0;
        }));
        settle();
        return page;
    }
};

TEST(DepthChartAxis, PricesAscendAlsoForACrossedBookAndLabelsNeverOverlap)
{
    struct Case {
        const char *name;
        QList<std::pair<double, double>> bids;
        QList<std::pair<double, double>> asks;
    };
    for (const Case &c : {Case{"normal", {{100, 1}, {99, 2}, {97, 1}}, {{101, 1}, {102, 3}, {105, 1}}},
                          Case{"crossed", {{103, 1}, {102, 2}, {96, 1}}, {{101, 1}, {104, 3}, {106, 1}}},
                          Case{"crossed past every ask", {{110, 1}, {108, 2}}, {{101, 1}, {102, 3}}}}) {
        SCOPED_TRACE(c.name);
        const QList<std::optional<double>> prices = DepthChartWidget::axisPrices(side(c.bids), side(c.asks));
        ASSERT_EQ(prices.size(), 7);
        for (int i = 1; i < 7; ++i) {
            ASSERT_TRUE(prices[i] && prices[i - 1]);
            EXPECT_LE(*prices[i - 1], *prices[i]) << "tick " << i;
        }
    }
    // The normal book keeps its edges: the lowest bid and the highest ask at the ends.
    const auto normal = DepthChartWidget::axisPrices(side({{100, 1}, {97, 1}}), side({{101, 1}, {105, 1}}));
    EXPECT_DOUBLE_EQ(*normal.first(), 97);
    EXPECT_DOUBLE_EQ(*normal.last(), 105);
    EXPECT_DOUBLE_EQ(*normal[3], 100.5);
    // A crossed book labels its ticks with the levels drawn there, not with the mid.
    const auto crossed = DepthChartWidget::axisPrices(side({{100.5, 1}, {100, 1}, {99, 1}, {98, 1}}),
                                                      side({{100.2, 1}, {101, 1}, {102, 1}, {103, 1}}));
    const QList<std::optional<double>> labelled{98, 99, 100, 100.35, 101, 102, 103};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(crossed[i].value_or(0), *labelled[i]) << "tick " << i;

    for (double width : {490.0, 260.0, 120.0}) {
        SCOPED_TRACE(width);
        QList<double> xs, widths;
        for (int i = 0; i < 7; ++i) {
            xs << 20 + i * (width - 40) / 6;
            widths << 52;
        }
        const QList<QRectF> boxes = DepthChartWidget::placeAxisLabels(xs, widths, 12, 0, width);
        ASSERT_EQ(boxes.size(), 7);
        EXPECT_FALSE(boxes.first().isEmpty());
        if (width >= 200)
            EXPECT_FALSE(boxes.last().isEmpty());
        for (int i = 0; i < 7; ++i)
            for (int j = i + 1; j < 7; ++j)
                if (!boxes[i].isEmpty() && !boxes[j].isEmpty())
                    EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
    }
}

// The text of the title bar's centre: symbol and market.
QString centreTitle(QWidget *page)
{
    auto *bar = page->findChild<WindowTitleBar *>();
    auto *text = bar ? qobject_cast<TextWidget *>(bar->centerArea()) : nullptr;
    return text ? text->displayText() : QString();
}

TEST_F(DepthWindowTest, AModalSingletonShowsTheLiveBookInBothLanguages)
{
    rest.route("GET", "/fapi/v1/depth", ScriptedHttpReply::json(binance_rows::depthOfTheTests()));
    DepthPage *page = openDepth("Futures", "USDT");
    ASSERT_TRUE(page);
    const AppWindowEntry entry = windowsOf(AppWindowSceneType::Depth).first();
    EXPECT_EQ(entry.singletonKey(), "depth_BTCUSDT_Futures_USDT");
    EXPECT_EQ(entry.containerType(), AppWindowContainerType::ModalDialog);
    EXPECT_EQ(entry.preferredSize(), QSizeF(490, 570));
    EXPECT_EQ(entry.minSize(), QSizeF(490, 570));
    EXPECT_EQ(page->contentState(), 1);
    EXPECT_TRUE(page->findChild<QWidget *>("bidRow:1"));
    EXPECT_FALSE(page->findChild<QWidget *>("bidRow:2"));
    // A second request focuses the same window.
    testing_support::runTask(MarketWindowOpeners::openDepthWindow("BTCUSDT", "Futures", "USDT", std::nullopt));
    settle();
    EXPECT_EQ(windowsOf(AppWindowSceneType::Depth).size(), 1);

    // A delta reaches the lists within 200 ms.
    streams->depthStream().publish({"BTCUSDT", QString("USDT"), 2, {{3.9, 5}}, {}, false});
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget *>("bidRow:2") != nullptr; }));
    QTest::mouseMove(page->chart(), QPoint(120, 120));
    EXPECT_EQ(centreTitle(page), QStringLiteral("BTCUSDT Futures"));
    savePng(page, "depth_window_en_US");
    Translation::setCurrentLocale("zh_CN");
    testing_support::runTask(manager().closeAllSecondaryWindows());
    settle();
    page = openDepth("Futures", "USDT");
    ASSERT_TRUE(page);
    EXPECT_EQ(centreTitle(page), QStringLiteral("BTCUSDT 合约"));
    savePng(page, "depth_window_zh_CN");
}

TEST_F(DepthWindowTest, AFailedSnapshotShowsTheRetryText)
{
    rest.route("GET", "/api/v3/depth", ScriptedHttpReply::json("{}", 500));
    DepthPage *page = openDepth("Spot", std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->contentState(), 2);
    EXPECT_EQ(windowsOf(AppWindowSceneType::Depth).first().singletonKey(), "depth_BTCUSDT_Spot");
    savePng(page, "depth_window_retrying_en_US");
}

// The lists of a futures depth window against the book Binance sent: its
// REST snapshot, then diff frames on the market socket (one of them stale,
// which Binance's rules drop), each level's price, quantity and running
// total as the page's rows show them.
TEST_F(DepthWindowTest, TheRowsShowTheBookTheExchangeSentAfterItsSnapshotAndDiffs)
{
    rest.route("GET", "/fapi/v1/depth",
               ScriptedHttpReply::json(R"({"lastUpdateId":156,"E":1700000000000,"T":1700000000000,
                   "bids":[["35010.5","1.2"],["35010.0","0.8"],["35009.5","3"]],
                   "asks":[["35011.0","0.5"],["35011.5","2"],["35012.0","4"]]})"));
    std::map<double, double, std::greater<>> bids{{35010.5, 1.2}, {35010.0, 0.8}, {35009.5, 3}};
    std::map<double, double> asks{{35011.0, 0.5}, {35011.5, 2}, {35012.0, 4}};
    // The trader's home is on futures, its market sockets started as at start-up:
    // the diff stream rides on the futures market socket.
    config->marketMode.set(QStringLiteral("Futures"));
    testing_support::runTask(streams->initInBackground());
    DepthPage *page = openDepth("Futures", "USDT");
    ASSERT_TRUE(page);
    // The diff stream is asked for on the market socket.
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedWsFrame &frame : ws.frames())
            for (const QJsonValue &param : frame.json().value("params").toArray())
                if (param.toString().startsWith("btcusdt@depth"))
                    return true;
        return false;
    }));

    struct Diff {
        int first, last, previous;
        QList<std::pair<double, double>> bids, asks;
        bool stale = false;
    };
    const QList<Diff> diffs{
        {150, 160, 149, {{35010.5, 0}, {35008.0, 5}}, {{35011.0, 0.7}}},
        {161, 165, 160, {{35010.0, 2.5}}, {{35013.0, 1}, {35011.5, 0}}},
        {152, 158, 151, {{35000.0, 9}}, {}, true},
        {166, 170, 165, {{35009.5, 0}}, {{35012.0, 6.25}}},
    };
    const auto side = [](const QList<std::pair<double, double>> &levels) {
        QStringList rows;
        for (const auto &[price, qty] : levels)
            rows << QStringLiteral(R"(["%1","%2"])").arg(price, 0, 'f', 1).arg(qty);
        return rows.join(u',');
    };
    for (const Diff &diff : diffs) {
        ws.sendToAll(ScriptedWsFrame::text(
            QStringLiteral(R"({"e":"depthUpdate","E":1700000001000,"T":1700000001000,"s":"BTCUSDT",)"
                           R"("U":%1,"u":%2,"pu":%3,"b":[%4],"a":[%5]})")
                .arg(diff.first)
                .arg(diff.last)
                .arg(diff.previous)
                .arg(side(diff.bids), side(diff.asks))
                .toUtf8()));
        if (diff.stale)
            continue;
        for (const auto &[price, qty] : diff.bids)
            qty == 0 ? void(bids.erase(price)) : void(bids[price] = qty);
        for (const auto &[price, qty] : diff.asks)
            qty == 0 ? void(asks.erase(price)) : void(asks[price] = qty);
    }

    // The rows as the book says: price, quantity and running total, best first.
    const auto expected = [](const auto &book) {
        QStringList rows;
        double total = 0;
        for (const auto &[price, qty] : book) {
            total += qty;
            rows << DepthPage::formatLevelPrice(price) + u'|' + NumberFormatUtils::formatCompact(qty) + u'|'
                        + NumberFormatUtils::formatCompact(total);
        }
        return rows;
    };
    const auto shown = [&](const QString &prefix) {
        QStringList rows;
        for (int i = 0;; ++i) {
            QWidget *row = page->findChild<QWidget *>(prefix + QString::number(i));
            if (!row)
                break;
            QStringList cells;
            for (QLabel *cell : row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                cells << cell->text();
            rows << cells.join(u'|');
        }
        return rows;
    };
    const QStringList bidRows = expected(bids);
    const QStringList askRows = expected(asks);
    EXPECT_TRUE(waitUntil([&] { return shown("bidRow:") == bidRows && shown("askRow:") == askRows; }))
        << "bids " << shown("bidRow:").join(" / ").toStdString() << "\nasks "
        << shown("askRow:").join(" / ").toStdString();
    EXPECT_EQ(bidRows.size(), 2); // 35010.0 and 35008.0; never the stale frame's 35000.0
    EXPECT_EQ(askRows.size(), 3);
    savePng(page, "depth_window_exchange_book_en_US");

    // Opened again in Chinese, the window starts from Binance's snapshot of
    // the same book (now at update 170) and shows the same rows.
    const auto levelsOf = [](const auto &book) {
        QStringList levels;
        for (const auto &[price, qty] : book)
            levels << QStringLiteral(R"(["%1","%2"])").arg(price, 0, 'f', 1).arg(qty);
        return levels.join(u',');
    };
    rest.route("GET", "/fapi/v1/depth",
               ScriptedHttpReply::json(
                   QStringLiteral(R"({"lastUpdateId":170,"E":1700000002000,"T":1700000002000,"bids":[%1],"asks":[%2]})")
                       .arg(levelsOf(bids), levelsOf(asks))
                       .toUtf8()));
    testing_support::runTask(manager().closeAllSecondaryWindows());
    settle();
    Translation::setCurrentLocale("zh_CN");
    page = openDepth("Futures", "USDT");
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitUntil([&] { return shown("bidRow:") == bidRows && shown("askRow:") == askRows; }))
        << "bids " << shown("bidRow:").join(" / ").toStdString() << "\nasks "
        << shown("askRow:").join(" / ").toStdString();
    QStringList texts;
    for (const QLabel *text : page->findChildren<QLabel *>())
        texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("● 买盘")) && texts.contains(QStringLiteral("● 卖盘")))
        << texts.join(" | ").toStdString();
    savePng(page, "depth_window_exchange_book_zh_CN");
}

// The rows of one side as the page shows them: "price|quantity|total".
QStringList shownRows(QWidget *page, const QString &prefix)
{
    QStringList rows;
    for (int i = 0;; ++i) {
        QWidget *row = page->findChild<QWidget *>(prefix + QString::number(i));
        if (!row)
            break;
        QStringList cells;
        for (QLabel *cell : row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            cells << cell->text();
        rows << cells.join(u'|');
    }
    return rows;
}

// A book's levels, best first, as rows with their running totals.
template <class Book>
QStringList bookRows(const Book &book)
{
    QStringList rows;
    double total = 0;
    for (const auto &[price, qty] : book) {
        total += qty;
        rows << DepthPage::formatLevelPrice(price) + u'|' + NumberFormatUtils::formatCompact(qty) + u'|'
                    + NumberFormatUtils::formatCompact(total);
    }
    return rows;
}

// The home shows spot; a futures depth window needs the futures market
// socket, which nothing else has opened. Its diff stream is asked for there
// once that socket is open, asked for again after the connection drops, and
// the rows follow Binance's book: its REST snapshot and the diffs it pushes
// after each subscription.
TEST_F(DepthWindowTest, AFuturesBookOpenedWhileTheHomeShowsSpotIsLiveAndSurvivesAReconnect)
{
    rest.route("GET", "/fapi/v1/depth",
               ScriptedHttpReply::json(R"({"lastUpdateId":156,"E":1700000000000,"T":1700000000000,
                   "bids":[["35010.5","1.2"],["35010.0","0.8"],["35009.5","3"]],
                   "asks":[["35011.0","0.5"],["35011.5","2"],["35012.0","4"]]})"));
    config->marketMode.set(QStringLiteral("Spot"));
    testing_support::runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));

    // Binance acknowledges a subscription, then streams the diffs on that connection.
    const auto diff = [](int first, int last, int previous, const char *bids, const char *asks) {
        return ScriptedWsFrame::text(QStringLiteral(R"({"e":"depthUpdate","E":1700000001000,"T":1700000001000,)"
                                                    R"("s":"BTCUSDT","U":%1,"u":%2,"pu":%3,"b":[%4],"a":[%5]})")
                                         .arg(first)
                                         .arg(last)
                                         .arg(previous)
                                         .arg(QLatin1String(bids), QLatin1String(asks))
                                         .toUtf8());
    };
    QStringList subscribedOn; // the socket path of every depth subscription
    ws.addResponder([&](const RecordedWsFrame &frame) {
        const QJsonObject json = frame.json();
        if (json.value("method").toString() != u"SUBSCRIBE"
            || !json.value("params").toArray().contains(QJsonValue("btcusdt@depth")))
            return QList<ScriptedWsFrame>();
        subscribedOn << ws.requestedPaths().value(frame.connection - 1);
        QList<ScriptedWsFrame> reply{ScriptedWsFrame::json({{"result", QJsonValue::Null}, {"id", json.value("id")}})};
        if (subscribedOn.size() == 1) {
            reply << diff(150, 160, 149, R"(["35010.5","0"],["35008.0","5"])", R"(["35011.0","0.7"])");
            reply << diff(161, 165, 160, R"(["35010.0","2.5"])", "");
        } else {
            reply << diff(166, 170, 165, "", R"(["35012.0","6.25"])");
        }
        return reply;
    });

    DepthPage *page = openDepth("Futures", "USDT");
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return !subscribedOn.isEmpty(); })) << "the subscription was dropped";
    EXPECT_EQ(subscribedOn.first(), QStringLiteral("/market/ws")) << "on Binance's futures market socket";
    std::map<double, double, std::greater<>> bids{{35010.0, 2.5}, {35009.5, 3}, {35008.0, 5}};
    std::map<double, double> asks{{35011.0, 0.7}, {35011.5, 2}, {35012.0, 4}};
    EXPECT_TRUE(waitUntil([&] {
        return shownRows(page, "bidRow:") == bookRows(bids) && shownRows(page, "askRow:") == bookRows(asks);
    })) << "bids "
        << shownRows(page, "bidRow:").join(" / ").toStdString() << "\nasks "
        << shownRows(page, "askRow:").join(" / ").toStdString();

    // The connection drops: the socket opens again and the stream is asked for again.
    ws.dropAll();
    ASSERT_TRUE(waitUntil([&] { return subscribedOn.size() >= 2; }, 20s)) << "not subscribed again";
    EXPECT_EQ(subscribedOn.last(), QStringLiteral("/market/ws"));
    asks[35012.0] = 6.25;
    EXPECT_TRUE(waitUntil([&] { return shownRows(page, "askRow:") == bookRows(asks); }))
        << shownRows(page, "askRow:").join(" / ").toStdString();
    EXPECT_EQ(streams->depthRefCount("BTCUSDT", "Futures"), 1);

    // Closing the window lets the stream go.
    testing_support::runTask(manager().closeAllSecondaryWindows());
    EXPECT_TRUE(waitUntil([&] { return streams->depthRefCount("BTCUSDT", "Futures") == 0; }));
}

} // namespace
