// The chart view as a trader uses it, driven through the real widget: live
// ticks on a long shared history, crosshair moves over a cached content
// layer, and indicator badges that follow their current text.
#include "chart/src/core/chart_candles.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/fib_levels.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/drawing/fib_time_zone_object.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/regression_trend_object.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/drawing/trend_based_fib_extension_object.h"
#include "chart/src/indicators/cached_indicator_renderer.h"
#include "chart/src/indicators/indicator_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/kline_style/chart_contrast.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/hover_reveal_box.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

KLineEntity waveBar(qsizetype i, double shift = 0)
{
    // Whole cents, as an exchange sends them.
    const double open = std::round((65000 + 300 * std::sin(double(i) / 40.0)) * 100) / 100;
    const double close = std::round((open + 40 * std::sin(double(i) / 3.0) + shift) * 100) / 100;
    return {open,  std::max(open, close) + 25, std::min(open, close) - 25,
            close, 10.0 + double(i % 7) * 3,   1'700'000'000'000 + i * 60'000LL};
}

KLineList waveCandles(qsizetype count)
{
    KLineList candles;
    candles.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        candles.append(waveBar(i));
    return candles;
}

// MA and BOLL over the price, VOL and MACD panes.
QList<std::shared_ptr<IndicatorRenderer>> fourIndicators()
{
    QList<std::shared_ptr<IndicatorRenderer>> renderers;
    for (const char *key : {"MA", "BOLL", "VOL", "MACD"})
        renderers.append(IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer);
    return renderers;
}

// The painted layers' texts as drawn: text, colour and place on the canvas.
class RecordingTextPainter : public ChartTextPainter {
public:
    struct Drawn {
        QString text;
        QRgb color;
        QRectF rect;
    };
    QList<Drawn> drawn;

    void draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style) override
    {
        drawn.append({text, style.color, painter.transform().mapRect(QRectF(topLeft, measure(text, style)))});
        ChartTextPainter::draw(painter, topLeft, text, style);
    }
};

// What a text is read against: the chart's background where the ring just
// around it touches it, else its label's box (the ring's commonest colour).
QRgb backdropAround(const QImage &image, const QRectF &rect, QRgb background)
{
    std::map<QRgb, int> counts;
    const QRect ring = rect.toAlignedRect().adjusted(-1, -1, 1, 1);
    const auto count = [&](int x, int y) {
        if (image.rect().contains(x, y))
            ++counts[image.pixel(x, y) | 0xFF000000];
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        count(x, ring.top());
        count(x, ring.bottom());
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        count(ring.left(), y);
        count(ring.right(), y);
    }
    if (counts.contains(background | 0xFF000000))
        return background | 0xFF000000;
    return std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
}

class ChartViewLiveTest : public ::testing::Test {
public:
    static constexpr QSize kSize{1000, 600};

    void open(KLineList bars, QRgb background = 0xFF131722, const LumtraChartLocalizations *texts = nullptr,
              QSize size = kSize, PriceAxisAlignment alignment = PriceAxisAlignment::right)
    {
        candles = std::make_shared<ChartCandles>(std::move(bars));
        LumtraChartStyleOptions options;
        options.backgroundColor = background;
        options.localizations = texts;
        options.priceAxisAlignment = alignment;
        config.candles = candles;
        config.currentPrice = candles->bars().last().close;
        config.style = std::make_shared<LumtraChartStyle>(options);
        config.visualController = &visuals;
        config.symbolName = QStringLiteral("BTCUSDT");
        config.indicatorRenderers = fourIndicators();
        LumtraChartWidget::Services services;
        services.textPainter = textPainter;
        chart = new LumtraChartWidget(controller, drawings, config, services, fixture.window.get());
        chart->setGeometry(QRect(QPoint(0, 0), size));
        chart->show();
        paint();
    }
    ~ChartViewLiveTest() override { delete chart; }

    // Runs what Qt scheduled and paints the window as the screen would.
    QImage paint()
    {
        UiFixtureWindow::flush();
        return fixture.window->grab().toImage();
    }

    // The embedding screen's answer to a new candle value: the same shared
    // list, edited in place, handed in again with the new price.
    void tick(const KLineEntity &bar, bool append)
    {
        if (append)
            candles->append(bar);
        else
            candles->replaceLast(bar);
        config.currentPrice = bar.close;
        chart->setConfig(config);
    }

    QList<quint64> wholeComputations() const
    {
        QList<quint64> counts;
        for (const auto &renderer : config.indicatorRenderers)
            counts.append(static_cast<const CachedIndicatorRenderer &>(*renderer).wholeComputations());
        return counts;
    }

    UiFixtureWindow fixture{kSize};
    LumtraChartController controller;
    DrawingController drawings;
    LumtraVisualController visuals;
    std::shared_ptr<ChartCandles> candles;
    std::shared_ptr<RecordingTextPainter> textPainter = std::make_shared<RecordingTextPainter>();
    LumtraChartWidget::Config config;
    LumtraChartWidget *chart = nullptr;
};

TEST_F(ChartViewLiveTest, AMillionCandleViewTicksWithoutRecomputingItsIndicators)
{
    open(waveCandles(1'000'000));
    const QList<quint64> opened = wholeComputations();
    for (quint64 count : opened)
        EXPECT_EQ(count, 1u) << "each indicator computes the history once";
    const int rendered = chart->contentRenders();

    for (int step = 0; step < 6; ++step) {
        const qsizetype last = candles->bars().size() - 1;
        const bool append = step % 3 == 2;
        const KLineEntity *storage = candles->bars().constData();
        tick(append ? waveBar(last + 1) : waveBar(last, step * 5.0), append);
        paint();
        if (!append) // a new value is written in place unless someone else holds the list
            EXPECT_EQ(candles->bars().constData(), storage) << "the view holds a copy of the list at step " << step;
    }
    EXPECT_EQ(wholeComputations(), opened) << "ticks and new bars only continue the series";
    EXPECT_GE(chart->contentRenders(), rendered + 6) << "every tick repaints the content";
    EXPECT_EQ(chart->mapper()->bars().size(), 1'000'002);

    // A new history is computed anew.
    candles->replaceAll(waveCandles(2'000));
    chart->setConfig(config);
    paint();
    for (quint64 count : wholeComputations())
        EXPECT_EQ(count, 2u);
}

TEST_F(ChartViewLiveTest, CrosshairMovesRepaintOnlyTheCrosshairLayerAndTopBar)
{
    open(waveCandles(1'500));
    const int rendered = chart->contentRenders();
    ASSERT_GT(rendered, 0);
    QImage previous;
    int changedFrames = 0;
    for (int i = 0; i < 60; ++i) {
        QTest::mouseMove(chart, QPoint(120 + i * 11, 150 + (i % 5) * 20));
        const QImage frame = paint();
        ASSERT_TRUE(controller.crosshairPosition()) << "move " << i;
        changedFrames += frame != previous;
        previous = frame;
    }
    EXPECT_EQ(chart->contentRenders(), rendered) << "60 crosshair moves repainted the content layer";
    EXPECT_EQ(changedFrames, 60) << "every move shows the crosshair somewhere new";

    // Data, viewport, size and style changes paint the content anew.
    tick(waveBar(1'499, 12), false);
    paint();
    EXPECT_EQ(chart->contentRenders(), rendered + 1) << "a tick";
    controller.updatePan(1'500, 40);
    paint();
    EXPECT_EQ(chart->contentRenders(), rendered + 2) << "a pan";
    chart->resize(kSize - QSize(100, 50));
    paint();
    EXPECT_EQ(chart->contentRenders(), rendered + 3) << "a resize";
    LumtraChartStyleOptions light;
    light.backgroundColor = 0xFFFFFFFF;
    config.style = std::make_shared<LumtraChartStyle>(light);
    chart->setConfig(config);
    paint();
    EXPECT_EQ(chart->contentRenders(), rendered + 4) << "a new style";
}

// Where two pictures differ: the count and the box around the changes.
struct PictureDifference {
    int pixels = 0;
    QRect box;
};

// Prices in whole cents, as an exchange sends them.
double cents(double price)
{
    return std::round(price * 100) / 100;
}

PictureDifference differenceOf(const QImage &a, const QImage &b)
{
    PictureDifference difference;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++difference.pixels;
                difference.box |= QRect(x, y, 1, 1);
            }
    return difference;
}

// The chart's size and where its price axis stands: a whole window's, a
// home tile's (which shows no symbol title), a tile's with the axis on the left.
struct LiveTickLayout {
    QSize size;
    PriceAxisAlignment alignment;
    bool showSymbolTitle = true;
};

class ALiveTick : public ChartViewLiveTest, public ::testing::WithParamInterface<LiveTickLayout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, ALiveTick,
                         ::testing::Values(LiveTickLayout{ChartViewLiveTest::kSize, PriceAxisAlignment::right},
                                           LiveTickLayout{QSize(620, 280), PriceAxisAlignment::right, false},
                                           LiveTickLayout{QSize(620, 280), PriceAxisAlignment::left, false}));

TEST_P(ALiveTick, RepaintsItsColumnUnlessItMovesThePriceRange)
{
    struct Case {
        const char *name;
        // The newest candle after the tick, from the one before it and the visible range.
        std::function<KLineEntity(KLineEntity, const ChartBounds &)> change;
        bool append = false;
        bool wholeRender = false;
    };
    const Case cases[] = {
        {"a trade inside the candle's range",
         [](KLineEntity bar, const ChartBounds &) {
             bar.close = cents((bar.high + bar.low) / 2);
             bar.volume += 1;
             return bar;
         }},
        {"a trade that stretches the candle inside the visible range",
         [](KLineEntity bar, const ChartBounds &range) {
             bar.high = cents(std::min(bar.high + 15, range.max - (range.max - range.min) / 4));
             bar.close = bar.high;
             return bar;
         }},
        {"a trade through the open that turns the candle and its volume bar",
         [](KLineEntity bar, const ChartBounds &) {
             bar.close = bar.close >= bar.open ? bar.low : bar.high;
             return bar;
         }},
        {"a cent's trade away from the open, its line on the same row in the same colour",
         [](KLineEntity bar, const ChartBounds &) {
             bar.close = cents(bar.close + (bar.close >= bar.open ? 0.01 : -0.01));
             return bar;
         }},
        {"a new high above the visible range",
         [](KLineEntity bar, const ChartBounds &range) {
             bar.high = cents(range.max + (range.max - range.min));
             bar.close = bar.high;
             return bar;
         },
         false, true},
        {"a new low below the visible range",
         [](KLineEntity bar, const ChartBounds &range) {
             bar.low = cents(range.min - (range.max - range.min));
             bar.close = bar.low;
             return bar;
         },
         false, true},
        {"a new candle",
         [](KLineEntity bar, const ChartBounds &) {
             bar.timestamp += 60'000;
             bar.open = bar.close;
             return bar;
         },
         true, true},
    };
    config.showSymbolTitle = GetParam().showSymbolTitle;
    open(waveCandles(1'500), 0xFF131722, nullptr, GetParam().size, GetParam().alignment);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int renders = chart->contentRenders();
        const int whole = chart->wholeContentRenders();
        // As the stream service delivers it: the list edited, the tile's
        // configuration handed in again, then the forced refresh.
        tick(c.change(candles->bars().last(), chart->mapper()->getVisiblePriceBounds()), c.append);
        controller.requestDataRefresh(true);
        const QImage ticked = paint();
        EXPECT_EQ(chart->wholeContentRenders() - whole, c.wholeRender ? 1 : 0);
        EXPECT_EQ(chart->contentRenders() - renders, 1) << "one frame per tick";

        drawings.notifyListeners(); // everything painted anew
        const QImage repainted = paint();
        const PictureDifference difference = differenceOf(ticked, repainted);
        EXPECT_EQ(difference.pixels, 0) << "differing pixels in " << difference.box.x() << "," << difference.box.y()
                                        << " " << difference.box.width() << "x" << difference.box.height();
    }

    // Sixty ticks that keep the range paint nothing whole.
    const int whole = chart->wholeContentRenders();
    const KLineEntity base = candles->bars().last();
    for (int i = 0; i < 60; ++i) {
        KLineEntity bar = base;
        bar.close = cents(base.low + (base.high - base.low) * (i % 10) / 10.0);
        tick(bar, false);
        controller.requestDataRefresh(true);
        paint();
    }
    EXPECT_EQ(chart->wholeContentRenders(), whole);

    // A regression drawing fitted over the newest candle moves with its close
    // along its whole length: such a tick paints everything.
    auto regression = std::make_shared<RegressionTrendObject>(chart->mapper(), 1'440, base.close);
    regression->update(1'499, base.close);
    drawings.addObject(regression);
    paint();
    KLineEntity moved = base;
    moved.close = cents((base.high + base.low) / 2);
    tick(moved, false);
    controller.requestDataRefresh(true);
    const QImage ticked = paint();
    EXPECT_EQ(chart->wholeContentRenders(), whole + 2) << "the drawing, then the tick";
    drawings.notifyListeners();
    EXPECT_EQ(differenceOf(ticked, paint()).pixels, 0);
}

// What the chart's content layer was asked to paint while it watches.
class ContentPaints : public QObject {
public:
    explicit ContentPaints(LumtraChartWidget &chart)
    {
        chart.findChild<QWidget *>(QStringLiteral("chart-content-layer"))->installEventFilter(this);
    }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// Below the price pane a tick repaints, in the newest candles' column, only
// the rows of each pane between their old and new volumes and MACD values,
// and the whole column of a pane when a bar drawn from its baseline changes
// colour; the pictures stay those of a whole repaint (ALiveTick).
TEST_F(ChartViewLiveTest, ALiveTickRepaintsOnlyThePaneRowsItsValuesCross)
{
    open(waveCandles(1'500));
    const QList<QRectF> panes = chart->mapper()->paneRects(); // VOL's, then MACD's
    ASSERT_EQ(panes.size(), 2);
    // The newest two candles' column, inside the plot.
    const double newest = (double(candles->bars().size() - 1) - controller.scrollOffset() + 0.5)
                          * controller.barWidth();
    const auto columnRows = [&](const QRegion &painted, const QRectF &pane) {
        const QRect column = QRectF(QPointF(newest - controller.barWidth(), pane.top()),
                                    QPointF(newest + controller.barWidth() / 2, pane.bottom()))
                                 .toAlignedRect();
        return (painted & column).boundingRect().height();
    };
    struct Case {
        const char *name;
        std::function<KLineEntity(KLineEntity)> change;
        bool volumeColumnWhole = false;
    };
    const Case cases[] = {
        {"a trade a little up, in the same direction",
         [](KLineEntity bar) {
             bar.close = cents(bar.close + (bar.close >= bar.open ? 1 : -1));
             bar.volume += 0.5;
             return bar;
         }},
        {"a trade through the open",
         [](KLineEntity bar) {
             bar.close = bar.close >= bar.open ? bar.low : bar.high;
             return bar;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContentPaints paints(*chart);
        tick(c.change(candles->bars().last()), false);
        controller.requestDataRefresh(true);
        UiFixtureWindow::flush(); // painted as on screen
        ASSERT_EQ(chart->mapper()->paneRects(), panes) << "the layout stays";
        const int volumeRows = columnRows(paints.painted, panes.at(0));
        const int macdRows = columnRows(paints.painted, panes.at(1));
        EXPECT_GT(macdRows, 0);
        if (c.volumeColumnWhole) {
            EXPECT_GE(volumeRows, int(panes.at(0).height())) << "the volume bar changes colour down to its foot";
        } else {
            EXPECT_GT(volumeRows, 0);
            EXPECT_LT(volumeRows, panes.at(0).height() / 2) << "the volume's rows, not its whole column";
            // The lines' two newest points and the histogram's end lie apart.
            EXPECT_LT(macdRows, panes.at(1).height()) << "MACD's rows, not its whole column";
        }
    }
}

// An indicator pane keeps its range while a tick's newest values stay inside
// it: its curves and axis labels stay where they were and the tick paints
// only the newest column; a value past the range grows it, and a new candle
// starts again from the exact range.
TEST_F(ChartViewLiveTest, APaneKeepsItsRangeWhileTheNewestValuesStayInsideIt)
{
    KLineList bars = waveCandles(1'500);
    // The newest candles fall steadily: the newest MACD values are the pane's lowest.
    for (qsizetype i = bars.size() - 10; i < bars.size(); ++i) {
        KLineEntity &bar = bars[i];
        bar.open = bars.at(i - 1).close;
        bar.close = cents(bar.open - 60);
        bar.high = bar.open + 25;
        bar.low = bar.close - 25;
    }
    open(bars);
    const std::shared_ptr<IndicatorRenderer> macd = config.indicatorRenderers.last();
    const QRectF pane = chart->mapper()->paneRects().last(); // MACD's, below the volumes'
    const auto exactRange = [&] {
        const ChartVisibleRange range = chart->mapper()->calculateVisibleRange(chart->width()
                                                                               - config.style->priceAxisWidth());
        return *macd->paneBounds(candles->bars(), range.start, range.end - range.start, candles);
    };
    // The text the pane's axis shows at its bottom in the last frame painted.
    const auto bottomLabel = [&] {
        std::optional<RecordingTextPainter::Drawn> bottom;
        for (const RecordingTextPainter::Drawn &drawn : textPainter->drawn) {
            if (drawn.rect.left() > pane.right() && drawn.rect.center().y() > pane.center().y()
                && drawn.rect.center().y() <= pane.bottom() + 2 && (!bottom || drawn.rect.top() > bottom->rect.top()))
                bottom = drawn;
        }
        return bottom ? bottom->text : QString();
    };
    // The pane's curves left of the newest three candles, as a picture.
    const auto paneCurves = [&](const QImage &picture) {
        const double newest = (double(candles->bars().size() - 3) - controller.scrollOffset()) * controller.barWidth();
        return picture.copy(
            QRectF(QPointF(0, pane.top() + pane.height() / 3), QPointF(newest, pane.bottom() - 2)).toAlignedRect());
    };

    struct Case {
        const char *name;
        std::function<KLineEntity(KLineEntity)> change;
        bool append = false;
        bool paneMoves = false;
    };
    const KLineEntity base = candles->bars().last();
    const double inside = cents(base.close + 20);
    const Case cases[] = {
        {"a trade down to the candle's low lowers the newest MACD values past the pane's range",
         [](KLineEntity bar) {
             bar.close = bar.low;
             return bar;
         },
         false, true},
        {"a trade back inside the candle lifts them inside the range",
         [inside](KLineEntity bar) {
             bar.close = inside;
             return bar;
         }},
        {"a trade between the two before",
         [inside](KLineEntity bar) {
             bar.close = cents((bar.low + inside) / 2);
             return bar;
         }},
        {"a new candle",
         [](KLineEntity bar) {
             bar.timestamp += 60'000;
             bar.open = bar.high = bar.low = bar.close;
             return bar;
         },
         true, true},
    };
    ChartBounds widest = exactRange();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = paint();
        const ChartBounds exactBefore = exactRange();
        const int whole = chart->wholeContentRenders();
        tick(c.change(candles->bars().last()), c.append);
        controller.requestDataRefresh(true);
        const QImage ticked = paint();
        const ChartBounds exact = exactRange();
        ASSERT_NE(exact, exactBefore) << "the tick must move the pane's exact range";
        EXPECT_EQ(chart->wholeContentRenders() - whole, c.append ? 1 : 0);
        EXPECT_EQ(paneCurves(before) != paneCurves(ticked), c.paneMoves)
            << (c.paneMoves ? "the pane is drawn to its new range" : "the pane's curves stay");

        textPainter->drawn.clear();
        drawings.notifyListeners(); // everything painted anew
        const PictureDifference difference = differenceOf(ticked, paint());
        EXPECT_EQ(difference.pixels, 0) << "differing pixels in " << difference.box.x() << "," << difference.box.y()
                                        << " " << difference.box.width() << "x" << difference.box.height();
        widest.min = std::min(widest.min, exact.min);
        // The axis shows the lowest bottom the candle reached, then the new candle's own.
        const double shownBottom = c.append ? exact.min : widest.min;
        const QString label = bottomLabel();
        const qsizetype point = label.indexOf(u'.');
        const double halfStep = 0.5 * std::pow(10.0, point < 0 ? 0 : -double(label.size() - point - 1));
        EXPECT_NEAR(label.toDouble(), shownBottom, halfStep + 1e-9) << label.toStdString();
    }
}

// The chart's layers that repaint all of themselves, by name, while it watches.
class WholeRepaints : public QObject {
public:
    explicit WholeRepaints(LumtraChartWidget &chart)
    {
        for (QWidget *layer : chart.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            layer->installEventFilter(this);
    }
    QStringList names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *layer = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && layer->width() > 100 && layer->height() > 100
            && static_cast<QPaintEvent *>(event)->region() == QRegion(layer->rect()))
            names.append(layer->objectName());
        return false;
    }
};

// A trade that leaves the current price's line on its pixel row in its
// colour repaints only the line's tag and the newest candles' column: the
// plot beside them keeps its pixels (ALiveTick shows they are a whole
// repaint's).
TEST_F(ChartViewLiveTest, ATickThatKeepsThePriceLineOnItsRowRepaintsOnlyItsTag)
{
    open(waveCandles(1'500));
    const QRectF plot = chart->mapper()->mainRect();
    const ChartBounds bounds = chart->mapper()->getVisiblePriceBounds();
    const auto lineRow = [&](double price) {
        return plot.top() + plot.height() * (1 - (price - bounds.min) / (bounds.max - bounds.min));
    };
    struct Case {
        const char *name;
        bool lineRepainted;
    };
    const Case cases[] = {
        {"a cent", false},
        {"a tenth of the visible range", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KLineEntity bar = candles->bars().last();
        const double was = lineRow(bar.close);
        const double move = c.lineRepainted ? (bounds.max - bounds.min) / 10 : 0.01; // away from the open
        bar.close = cents(bar.close + (bar.close >= bar.open ? move : -move));
        bar.high = std::max(bar.high, bar.close);
        bar.low = std::min(bar.low, bar.close);
        ContentPaints paints(*chart);
        tick(bar, false);
        controller.requestDataRefresh(true);
        UiFixtureWindow::flush(); // painted as on screen
        ASSERT_EQ(chart->mapper()->getVisiblePriceBounds(), bounds) << "the range stays";
        // The old and new line's rows across the plot's left half, clear of the newest candles.
        const double is = lineRow(bar.close);
        const QRect lineRows = QRectF(QPointF(plot.left(), std::min(was, is) - 1),
                                      QPointF(plot.center().x(), std::max(was, is) + 1))
                                   .toAlignedRect();
        EXPECT_EQ((paints.painted & lineRows).isEmpty(), !c.lineRepainted)
            << "the line from row " << was << " to " << is;
    }
}

TEST_F(ChartViewLiveTest, ALiveTickRepaintsNoLayerWhole)
{
    open(waveCandles(1'500));
    WholeRepaints repaints(*chart);
    for (int i = 0; i < 5; ++i) {
        // As the stream service delivers a trade inside the candle's range,
        // painted by the event loop as on screen.
        KLineEntity bar = candles->bars().last();
        bar.close = cents(bar.low + (bar.high - bar.low) * (i + 3) / 10.0);
        tick(bar, false);
        controller.requestDataRefresh(true);
        UiFixtureWindow::flush();
    }
    EXPECT_EQ(chart->wholeContentRenders(), 1) << "only the first frame";
    EXPECT_TRUE(repaints.names.isEmpty()) << repaints.names.join(u' ').toStdString();

    // A new style repaints the layers whole.
    LumtraChartStyleOptions light;
    light.backgroundColor = 0xFFFFFFFF;
    config.style = std::make_shared<LumtraChartStyle>(light);
    chart->setConfig(config);
    UiFixtureWindow::flush();
    EXPECT_TRUE(repaints.names.contains(QStringLiteral("chart-content-layer")))
        << repaints.names.join(u' ').toStdString();
}

// What one widget was asked to paint while it watches.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget &widget) { widget.installEventFilter(this); }
    QRegion region;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

// A tick that moves the close repaints the legend from the close on, and
// what the screen then shows is what all its layers paint anew.
TEST_F(ChartViewLiveTest, ATickRepaintsTheLegendFromTheValueThatChangedAndLeavesTheScreenAsAWholeRepaint)
{
    open(waveCandles(1'500));
    auto *legend = chart->findChild<QWidget *>(QStringLiteral("chart-legend"));
    ASSERT_NE(legend, nullptr);
    const auto screen = [this] {
        return QGuiApplication::primaryScreen()->grabWindow(fixture.window->winId()).toImage();
    };
    const KLineEntity base = candles->bars().last();
    int keptSize = 0;
    // Closes whose texts are wider, narrower and as wide as the one before.
    for (const double share : {0.5, 0.1, 0.9, 0.3, 0.31}) {
        SCOPED_TRACE(share);
        PaintedRegion painted(*legend);
        const QSize before = legend->size();
        KLineEntity bar = base;
        bar.close = cents(base.low + (base.high - base.low) * share);
        tick(bar, false);
        controller.requestDataRefresh(true);
        UiFixtureWindow::flush();
        // The title and the open, high and low stay as they were, unless
        // the legend was resized (Qt paints a resized widget whole).
        if (legend->size() == before) {
            ++keptSize;
            EXPECT_FALSE(painted.region.contains(QPoint(1, legend->height() / 2)));
        }
        const QImage ticked = screen();
        // Every layer painted anew from what it holds.
        const PictureDifference difference = differenceOf(ticked, fixture.window->grab().toImage());
        EXPECT_EQ(difference.pixels, 0) << "differing pixels in " << difference.box.x() << "," << difference.box.y()
                                        << " " << difference.box.width() << "x" << difference.box.height();
    }
    EXPECT_GT(keptSize, 0) << "no tick kept the legend's size";
}

// A new buy or sell price repaints the price inside its surface, clear of
// the pad's border, the divider and the surfaces' rounded corners: wider,
// narrower, unknown and too long to fit at full size. What the screen then
// shows is what every layer paints anew, and so after a repaint that does
// reach the border.
TEST_F(ChartViewLiveTest, ANewQuickTradePriceRepaintsOnlyThePriceInsideThePadAndLeavesTheScreenAsAWholeRepaint)
{
    config.showQuickTrade = true;
    config.quickBuyPrice = 30123.45;
    config.quickSellPrice = 30123.46;
    open(waveCandles(1'500), 0xFF131722, nullptr, QSize(620, 280));
    QuickTradePanel *pad = chart->topBar()->panel();
    ASSERT_TRUE(pad && pad->isVisible());
    const auto screen = [this] {
        return QGuiApplication::primaryScreen()->grabWindow(fixture.window->winId()).toImage();
    };
    const auto expectScreenAsRepaint = [&] {
        const PictureDifference difference = differenceOf(screen(), fixture.window->grab().toImage());
        EXPECT_EQ(difference.pixels, 0) << "differing pixels in " << difference.box.x() << "," << difference.box.y()
                                        << " " << difference.box.width() << "x" << difference.box.height();
    };
    const QRegion rim = QRegion(pad->rect()) - QRegion(pad->rect().adjusted(1, 1, -1, -1));
    const double close = candles->bars().last().close;
    const std::pair<std::optional<double>, std::optional<double>> prices[] = {{30123.47, 30123.5},
                                                                              {9.99, 10.01},
                                                                              {std::nullopt, std::nullopt},
                                                                              {123456789.12, 123456789.13},
                                                                              {30123.45, 30123.46}};
    for (const auto &[buy, sell] : prices) {
        SCOPED_TRACE(buy.value_or(0));
        PaintedRegion painted(*pad);
        chart->setLiveValues({close, buy, sell});
        UiFixtureWindow::flush();
        EXPECT_EQ(painted.paints, 1);
        EXPECT_FALSE(painted.region.intersects(rim)) << "the border repainted";
        EXPECT_FALSE(painted.region.intersects(QRect(QuickTradePanel::kWidth / 2 - 1, 0, 2, pad->height())))
            << "the divider repainted";
        expectScreenAsRepaint();
    }
    // A repaint that reaches the border's edge or corner or the divider (a
    // price line running through the pad) draws them.
    const QRect reaching[] = {QRect(60, pad->height() - 3, 40, 3), QRect(pad->width() - 5, 2, 5, 5),
                              QRect(QuickTradePanel::kWidth / 2 - 2, 30, 4, 10),
                              QRect(0, pad->height() - 8, pad->width(), 8)};
    for (const QRect &area : reaching) {
        SCOPED_TRACE(area.x());
        pad->update(area);
        UiFixtureWindow::flush();
        expectScreenAsRepaint();
    }
}

// The visible high stands under the legend's row, left of it: its price
// reads just right of the legend, its tick drawn out to it. A tick whose
// close makes the legend wider or narrower moves the price along the row;
// what the mark painted and paints is painted again with the tick, in its
// one frame, not across the row, and the screen is a whole repaint's.
TEST_F(ChartViewLiveTest, ATickThatMovesAMarkAlongTheLegendRepaintsOnlyTheMarkInTheTicksFrame)
{
    config.showSymbolTitle = false;
    open(waveCandles(1'500), 0xFF131722, nullptr, QSize(620, 280));
    const ChartVisibleRange range = chart->mapper()->calculateVisibleRange(chart->chartWidth());
    KLineList bars = candles->bars();
    const ChartBounds visible = chart->mapper()->getVisiblePriceBounds();
    bars[range.start + 1].high = cents(visible.max + 40);
    candles->replaceAll(bars);
    chart->setConfig(config);
    paint();

    auto *legend = chart->findChild<QWidget *>(QStringLiteral("chart-legend"));
    auto *content = chart->findChild<QWidget *>(QStringLiteral("chart-content-layer"));
    ASSERT_NE(legend, nullptr);
    ASSERT_NE(content, nullptr);
    const auto screen = [this] {
        return QGuiApplication::primaryScreen()->grabWindow(fixture.window->winId()).toImage();
    };
    const QRectF main = chart->mapper()->mainRect();
    const ChartBounds bounds = chart->mapper()->getVisiblePriceBounds();
    const double high = candles->bars().at(range.start + 1).high;
    const int markRow = int(main.top() + (bounds.max - high) / (bounds.max - bounds.min) * main.height());
    const KLineEntity base = candles->bars().last();
    int moved = 0;
    for (const double share : {0.5, 0.1, 0.9, 0.3, 0.31, 0.95}) {
        SCOPED_TRACE(share);
        PaintedRegion painted(*content);
        const QRect before(legend->mapTo(chart, QPoint(0, 0)), legend->size());
        KLineEntity bar = base;
        bar.close = cents(base.low + (base.high - base.low) * share);
        tick(bar, false);
        controller.requestDataRefresh(true);
        UiFixtureWindow::flush();
        const QRect now(legend->mapTo(chart, QPoint(0, 0)), legend->size());
        ASSERT_TRUE(now.top() - 6 <= markRow && markRow <= now.bottom()) << "the price would stand on the legend";
        EXPECT_EQ(painted.paints, 1) << "the mark painted in a frame after the tick's";
        EXPECT_FALSE(painted.region.contains(QPoint(now.center().x(), markRow))) << "the mark's row repainted";
        if (now.right() != before.right()) {
            ++moved;
            EXPECT_TRUE(painted.region.contains(QPoint(std::max(before.right(), now.right()) + 12, markRow)))
                << "the mark's price not repainted";
        }
        const PictureDifference difference = differenceOf(screen(), fixture.window->grab().toImage());
        EXPECT_EQ(difference.pixels, 0) << "differing pixels in " << difference.box.x() << "," << difference.box.y()
                                        << " " << difference.box.width() << "x" << difference.box.height();
    }
    EXPECT_GT(moved, 1) << "the legend kept its width";
}

// Every badge shows its whole text: nothing between it and the overlay cuts it.
void expectWholeBadges(LumtraChartWidget &chart, const std::string &when)
{
    IndicatorOverlay *overlay = chart.indicatorOverlay();
    ASSERT_TRUE(overlay);
    int seen = 0;
    for (const IndicatorOverlay::ShownBadge &badge : overlay->shownBadges()) {
        ++seen;
        const std::string text = badge.text.toStdString();
        EXPECT_GE(badge.box.width(), QFontMetrics(badge.painter->font()).horizontalAdvance(badge.text))
            << text << " " << when;
        EXPECT_TRUE(badge.painter->rect().contains(badge.box)) << text << " is cut by its row " << when;
        QRect area = badge.box;
        for (const QWidget *w = badge.painter; w != overlay; w = w->parentWidget()) {
            const QRect inParent = area.translated(w->pos());
            EXPECT_TRUE(w->parentWidget()->rect().contains(inParent))
                << text << " is cut by " << w->parentWidget()->objectName().toStdString() << " " << when << " "
                << inParent.x() << "," << inParent.y() << " " << inParent.width() << "x" << inParent.height() << " in "
                << w->parentWidget()->width() << "x" << w->parentWidget()->height();
            area = inParent;
        }
    }
    EXPECT_GT(seen, 4) << when;
}

TEST_F(ChartViewLiveTest, BadgesSizeToTheirCurrentTextAfterALongThenAShortValue)
{
    KLineList bars = waveCandles(1'500);
    // Bar 1,470 trades a huge volume on a big move, bar 1,490 almost nothing.
    bars[1'470].volume = 987'654'321.5;
    bars[1'470].close += 2'500;
    bars[1'470].high += 2'500;
    bars[1'490].volume = 1;
    open(bars);
    const auto hoverBar = [&](qint64 index) {
        QTest::mouseMove(chart, QPointF(chart->mapper()->candleCenterX(index), 200).toPoint());
        paint();
        ASSERT_EQ(controller.crosshairIndex(), index);
    };
    hoverBar(1'470);
    expectWholeBadges(*chart, "on the long value");
    QStringList longTexts;
    for (const IndicatorOverlay::ShownBadge &badge : chart->indicatorOverlay()->shownBadges())
        longTexts.append(badge.text);
    EXPECT_TRUE(longTexts.join(u' ').contains(QStringLiteral("(7) 141.09M"))) << longTexts.join(u'|').toStdString();
    hoverBar(1'490);
    expectWholeBadges(*chart, "on the short value");
    hoverBar(1'470);
    expectWholeBadges(*chart, "on the long value again");
}

// Drawings placed by screen position, as the pointer would; Fibonacci tools
// near the top, where the headers are.
void addDrawings(LumtraChartWidget &chart, DrawingController &drawings)
{
    const auto mapper = chart.mapper();
    const auto at = [&](double x, double y) { return mapper->localToData(QPointF(x, y)); };
    const auto place = [&](DrawingObjectPtr drawing, QList<QPointF> points, QRgb color) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            const ChartDataPoint p = at(points.at(i).x(), points.at(i).y());
            drawing->update(p.index, p.price);
            if (i + 1 < points.size())
                drawing->nextStep();
        }
        drawing->baseColor = color;
        drawings.addObject(drawing);
    };
    const auto make = [&]<class T>(double x, double y, auto... extra) {
        const ChartDataPoint p = at(x, y);
        return std::make_shared<T>(mapper, p.index, p.price, extra...);
    };
    place(make.operator()<FibRetracementObject>(120, 4), {{300, 60}}, 0xFF2196F3);
    place(make.operator()<TrendBasedFibExtensionObject>(420, 90), {{520, 20}, {600, 50}}, 0xFF2196F3);
    place(make.operator()<FibTimeZoneObject>(60, 200), {{90, 200}}, 0xFF9C27B0);
    place(make.operator()<LineObject>(650, 2), {{850, 250}}, 0xFFFF9800);
    place(make.operator()<TextObject>(700, 300, QStringLiteral("Breakout")), {}, 0xFFE91E63);
}

TEST_F(ChartViewLiveTest, OnAWhiteBackgroundEveryChartTextReadsAtFourAndAHalfToOne)
{
    open(waveCandles(1'500), 0xFFFFFFFF);
    textPainter->drawn.clear();
    drawings.notifyListeners(); // the content layer painted anew
    QImage image = paint();

    // The painted texts: price and time axes, current price, high and low
    // marks, pane axes. (The crosshair's labels sit on their own black boxes.)
    ASSERT_GT(textPainter->drawn.size(), 10);
    const auto shows = [&](const RecordingTextPainter::Drawn &text, QRgb backdrop) {
        // A text a later layer covers (an axis label under a price tag) is not read.
        const QRgb ink = ChartContrast::over(text.color, backdrop);
        const QRect area = text.rect.toAlignedRect() & image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (std::abs(qRed(image.pixel(x, y)) - qRed(ink)) + std::abs(qGreen(image.pixel(x, y)) - qGreen(ink))
                        + std::abs(qBlue(image.pixel(x, y)) - qBlue(ink))
                    < 24)
                    return true;
        return false;
    };
    for (const RecordingTextPainter::Drawn &text : textPainter->drawn) {
        const QRgb backdrop = backdropAround(image, text.rect, 0xFFFFFFFF);
        if (!shows(text, backdrop))
            continue;
        const double ratio = ChartContrast::ratio(ChartContrast::over(text.color, backdrop), backdrop);
        EXPECT_GE(ratio, ChartContrast::kReadableRatio)
            << text.text.toStdString() << " in " << QColor::fromRgba(text.color).name(QColor::HexArgb).toStdString()
            << " on " << QColor::fromRgba(backdrop).name().toStdString();
    }
    // The layers' labels: symbol, interval, OHLC, indicator names and
    // values, with the crosshair on a bar.
    QTest::mouseMove(chart, QPoint(500, 200));
    image = paint();
    ASSERT_TRUE(controller.crosshairPosition());
    int labels = 0;
    for (QLabel *label : chart->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(chart) || label->text().trimmed().isEmpty())
            continue;
        ++labels;
        const QRgb color = label->palette().color(QPalette::WindowText).rgba();
        const QRgb backdrop = image.pixel(label->mapTo(fixture.window.get(), QPoint(0, 0)) - QPoint(1, 1)) | 0xFF000000;
        EXPECT_GE(ChartContrast::ratio(ChartContrast::over(color, backdrop), backdrop), ChartContrast::kReadableRatio)
            << label->text().toStdString() << " in " << QColor::fromRgba(color).name(QColor::HexArgb).toStdString();
    }
    for (const IndicatorOverlay::ShownBadge &badge : chart->indicatorOverlay()->shownBadges()) {
        if (badge.text.trimmed().isEmpty())
            continue;
        ++labels;
        const QPoint at = badge.painter->mapTo(fixture.window.get(), badge.box.topLeft());
        const QRgb backdrop = image.pixel(at - QPoint(1, 1)) | 0xFF000000;
        EXPECT_GE(ChartContrast::ratio(ChartContrast::over(badge.color, backdrop), backdrop),
                  ChartContrast::kReadableRatio)
            << badge.text.toStdString() << " in " << QColor::fromRgba(badge.color).name(QColor::HexArgb).toStdString();
    }
    EXPECT_GT(labels, 10);
}

TEST_F(ChartViewLiveTest, TheDarkStyleKeepsItsColours)
{
    LumtraChartStyleOptions dark;
    dark.backgroundColor = 0xFF131722;
    const LumtraChartStyle style(dark);
    for (QRgb color : {0xFFFFFFFFu, 0x6AFFFFFFu, 0xFFD1D4DCu, 0xFF34CE81u, 0xFF9598A1u})
        EXPECT_EQ(style.readable(color), color);
    const LumtraChartStyle transparent; // the tile's own background shows through
    EXPECT_EQ(transparent.readable(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(ChartViewLiveTest, DrawingsStayBelowTheTopBar)
{
    open(waveCandles(1'500), 0xFF131722);
    const QImage bare = paint();
    addDrawings(*chart, drawings);
    const QImage drawn = paint();
    const QRect bar = chart->topBar()->geometry();
    ASSERT_GT(bar.height(), 10);
    EXPECT_GE(chart->resolvedTopOverlayHeight(), bar.bottom() + 1);
    // The whole band of the bar's height, across the chart.
    const QRect band(0, 0, kSize.width(), bar.bottom() + 1);
    int changed = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            changed += bare.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_EQ(changed, 0) << "drawing pixels inside the top bar's band";
    int below = 0;
    for (int y = band.bottom() + 1; y < kSize.height(); ++y)
        for (int x = 0; x < kSize.width(); ++x)
            below += bare.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_GT(below, 1000) << "the drawings show below it";
}

// What the view shows over the chart's top: the OHLC legend and the
// indicator headers, in the chart's coordinates.
QList<QRectF> headersOver(const LumtraChartWidget &chart)
{
    QList<QRectF> headers;
    headers << chart.topBar()->legendRect().translated(chart.topBar()->pos());
    for (const QRectF &header : chart.indicatorOverlay()->headerRects())
        headers << header.translated(chart.indicatorOverlay()->pos());
    return headers;
}

// The Fibonacci tools near the top, under the MA and BOLL lines: every level
// label keeps its row and moves along it past a header, also once a hovered
// line has grown over where a label stood.
TEST_F(ChartViewLiveTest, FibonacciLabelsNeverLieUnderAHeader)
{
    open(waveCandles(1'500), 0xFF131722);
    DrawingObject::setTextPainter(textPainter);
    addDrawings(*chart, drawings);
    const auto levelLabels = [&] {
        textPainter->drawn.clear();
        drawings.notifyListeners(); // the content layer painted anew
        paint();
        QList<RecordingTextPainter::Drawn> labels;
        for (const RecordingTextPainter::Drawn &text : textPainter->drawn)
            if (text.text.contains(u'(') && text.text.endsWith(u')'))
                labels << text;
        return labels;
    };
    const auto expectClear = [&](const QList<RecordingTextPainter::Drawn> &labels) {
        int moved = 0;
        for (const RecordingTextPainter::Drawn &label : labels)
            for (const QRectF &header : headersOver(*chart)) {
                EXPECT_FALSE(label.rect.intersects(header))
                    << label.text.toStdString() << " under the header at " << header.x() << "," << header.y();
                moved += label.rect.left() == header.right() + FibLevels::kLabelGap;
            }
        return moved;
    };

    QList<RecordingTextPainter::Drawn> shown = levelLabels();
    ASSERT_GE(shown.size(), 11);
    EXPECT_GT(expectClear(shown), 0) << "some labels had to pass a header";

    // Each price-pane line hovered in turn grows its buttons in: a label the
    // grown line reaches moves; the others stay painted where they were.
    int repaints = 0;
    for (const IndicatorInstancePtr &instance : chart->indicatorController().mainIndicators()) {
        SCOPED_TRACE(instance->name().toStdString());
        QWidget *line = chart->indicatorOverlay()->findChild<QWidget *>("indicator-main-" + instance->id());
        ASSERT_TRUE(line);
        auto *reveal = line->findChild<HoverRevealBox *>();
        ASSERT_TRUE(reveal);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), line->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(line, &enter);
        reveal->growAnimation().setCurrentTime(reveal->growAnimation().duration());
        textPainter->drawn.clear();
        paint(); // only what the grown header asks to repaint
        QList<RecordingTextPainter::Drawn> repainted;
        for (const RecordingTextPainter::Drawn &text : textPainter->drawn)
            if (text.text.contains(u'(') && text.text.endsWith(u')'))
                repainted << text;
        if (!repainted.isEmpty()) {
            ++repaints;
            shown = repainted;
        }
        expectClear(shown);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(line, &leave);
        reveal->growAnimation().setCurrentTime(reveal->growAnimation().duration());
    }
    EXPECT_GT(repaints, 0) << "no hovered line reached a label";
    DrawingObject::setTextPainter(nullptr);
}

TEST(FibLevelLabels, ALabelMovesAlongItsRowPastTheHeadersItWouldLieUnder)
{
    const QSizeF size(60, 12);
    const QRectF legend(0, 20, 200, 20);
    const QRectF nextHeader(203, 24, 40, 16);
    struct Case {
        const char *name;
        QPointF anchor;
        bool rightAligned;
        QList<QRectF> keepOut;
        double left;
    };
    const Case cases[] = {
        {"nothing over it", {100, 30}, false, {}, 100},
        {"clear of the legend", {100, 60}, false, {legend}, 100},
        {"past the legend", {100, 30}, false, {legend}, 204},
        {"past the legend, then the header after it", {100, 30}, false, {nextHeader, legend}, 247},
        {"right-aligned, to the legend's left", {420, 30}, true, {QRectF(300, 20, 200, 20)}, 236},
    };
    for (const Case &c : cases) {
        const QRectF box = FibLevels::labelBox(size, c.anchor, c.rightAligned, c.keepOut);
        EXPECT_EQ(box.left(), c.left) << c.name;
        EXPECT_EQ(box.center().y(), c.anchor.y()) << c.name << ": off its row";
        EXPECT_EQ(box.size(), size) << c.name;
    }
}

TEST(FibLevelLabels, CollidingLabelsMoveApartInOrder)
{
    const QList<double> spread = FibLevels::spreadLabels({100, 104, 180, 102, 300});
    // In height order: 100, 102 -> 113, 104 -> 126, 180, 300.
    EXPECT_EQ(spread, (QList<double>{100, 126, 180, 113, 300}));
}

// Dark and light charts with the four indicators and drawings, the Fibonacci
// tools near the top, in both languages, for a look by eye.
TEST(ChartViewPicture, DarkAndLightWithIndicatorsAndDrawings)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/chart_gallery");
    QDir().mkpath(dir);
    const std::pair<const char *, const LumtraChartLocalizations *> languages[] =
        {{"en", &LumtraChartEnLocalizations::instance()}, {"zh", &LumtraChartZhCnLocalizations::instance()}};
    for (const auto &[language, table] : languages) {
        for (const auto &[styleName, background] : {std::pair{"dark", 0xFF131722u}, std::pair{"light", 0xFFFFFFFFu}}) {
            struct Picture : ChartViewLiveTest {
                void TestBody() override {}
            } picture;
            picture.config.intervalLabel = QStringLiteral("1m");
            picture.open(waveCandles(1'500), background, table);
            addDrawings(*picture.chart, picture.drawings);
            const double x = picture.chart->mapper()->candleCenterX(1'470);
            picture.controller.showCrosshair(QPointF(x, 240), 1'470, 1'500);
            const QString path =
                dir + QStringLiteral("/chart_view_%1_%2.png").arg(QLatin1String(styleName), QLatin1String(language));
            EXPECT_TRUE(picture.paint().save(path)) << path.toStdString();
        }
    }
}

} // namespace
