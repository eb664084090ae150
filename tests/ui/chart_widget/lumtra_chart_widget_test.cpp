// The chart view offscreen, driven by Qt mouse, wheel and key events through
// its real gesture adapter: a 1500-candle chart pans, zooms, follows the
// crosshair, loads older history, edits drawings, drags and removes trade
// lines, and drives the indicator overlay and the quick-trade panel.
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/brush_object.h"
#include "chart/src/drawing/circle_object.h"
#include "chart/src/drawing/fib_channel_object.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/drawing/fib_time_zone_object.h"
#include "chart/src/drawing/highlighter_object.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/note_object.h"
#include "chart/src/drawing/note_tool.h"
#include "chart/src/drawing/price_note_object.h"
#include "chart/src/drawing/rectangle_object.h"
#include "chart/src/drawing/rectangle_tool.h"
#include "chart/src/drawing/text_editing_handler.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/drawing/trend_based_fib_extension_object.h"
#include "chart/src/drawing/triangle_object.h"
#include "chart/src/indicators/indicator_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/rsi_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/controls/chart_input_widget.h"
#include "chart/src/widget/drawing_toolbar.h"
#include "chart/src/widget/hidden_text_input.h"
#include "chart/src/widget/hover_reveal_box.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/indicator_settings/indicator_settings_dialog_view.h"
#include "chart/src/widget/indicator_settings_dialog.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "tests/ui/chart_widget/manual_clock.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records every settings dialog the overlay opens.
class RecordingSettingsDialog final : public IndicatorSettingsDialog {
public:
    QStringList opened;
    QCoro::Task<> show(QWidget *, IndicatorInstancePtr instance, std::function<void()> onChanged,
                       const LumtraChartStyle &) override
    {
        opened.append(instance->name());
        onChanged();
        co_return;
    }
};

// 1500 one-minute candles waving around 65,000; the last opens at 64,880
// and closes at 65,000.
KLineList waveCandles(int count = 1500)
{
    KLineList candles;
    for (int i = 0; i < count; ++i) {
        // Whole cents, as an exchange sends them.
        const double open = std::round((65000 + 300 * std::sin(i / 40.0)) * 100) / 100;
        const double close = std::round((open + 40 * std::sin(i / 3.0)) * 100) / 100;
        candles.append({open, std::max(open, close) + 25, std::min(open, close) - 25, close, 10.0 + (i % 7) * 3,
                        1'700'000'000'000 + i * 60'000LL});
    }
    candles.last() = KLineEntity{64880, 65040, 64850, 65000, 30, candles.last().timestamp};
    return candles;
}

LumtraTradeLinePtr tradeLine(LumtraTradeLineType type, double price, QString label, bool draggable = true)
{
    LumtraTradeLine::Fields fields;
    fields.type = type;
    fields.color = type == LumtraTradeLineType::takeProfit ? 0xFF22C55E
                   : type == LumtraTradeLineType::stopLoss ? 0xFFEF4444
                                                           : 0xFF38BDF8;
    fields.strokeStyle = type == LumtraTradeLineType::entry ? LumtraTradeLineStrokeStyle::solid
                                                            : LumtraTradeLineStrokeStyle::dashed;
    fields.price = price;
    fields.label = std::move(label);
    fields.groupKey = QStringLiteral("order-1");
    fields.draggable = draggable;
    return std::make_shared<const LumtraTradeLine>(fields);
}

// A BTCUSDT perpetual chart of the wave candles at a price of 65,000.
LumtraChartWidget::Config btcChart(std::shared_ptr<LumtraChartStyle> style, LumtraVisualController &visuals,
                                   KLineList candles)
{
    LumtraChartWidget::Config c;
    c.candles = std::make_shared<ChartCandles>(std::move(candles));
    c.currentPrice = 65000;
    c.style = std::move(style);
    c.visualController = &visuals;
    c.symbolName = QStringLiteral("BTCUSDT");
    c.isFutures = true;
    return c;
}

// A moving average over the prices and volume and RSI panes.
QList<std::shared_ptr<IndicatorRenderer>> threeIndicators()
{
    QList<std::shared_ptr<IndicatorRenderer>> renderers;
    for (const char *key : {"MA", "VOL", "RSI"})
        renderers.append(IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer);
    return renderers;
}

QMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held, QWidget *widget)
{
    return QMouseEvent(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
}

class ChartWidgetTest : public ::testing::Test {
protected:
    static constexpr QSize kSize{900, 500};

    ChartWidgetTest()
    {
        LumtraChartStyleOptions options;
        options.backgroundColor = 0xFF131722;
        style = std::make_shared<LumtraChartStyle>(options);
    }
    ~ChartWidgetTest() override { delete chart; }

    LumtraChartWidget::Config config()
    {
        LumtraChartWidget::Config c = btcChart(style, visuals, candles);
        c.intervalLabel = QStringLiteral(" 1h ");
        c.showQuickTrade = false;
        c.onViewportInteraction = [this] { ++viewportInteractions; };
        return c;
    }

    LumtraChartWidget::Services services()
    {
        LumtraChartWidget::Services s;
        s.measureAxisLabel = [](const QString &text) { return 6.0 * double(text.size()); };
        s.measureTradeLineLabel = [](const QString &text) { return QSizeF(6.0 * double(text.size()), 12); };
        s.makeScheduler = [this] {
            auto clock = std::make_unique<ManualClock>();
            clocks.append(clock.get());
            return clock;
        };
        s.indicatorSettings = &dialog;
        return s;
    }

    void makeChart(LumtraChartWidget::Config c)
    {
        chart = new LumtraChartWidget(controller, drawings, std::move(c), services(), fixture.window.get());
        chart->setGeometry(QRect(QPoint(0, 0), kSize));
        chart->show();
        UiFixtureWindow::flush();
    }

    // The gesture adapter's double-tap clock; moved on between single clicks.
    ManualClock &tapClock() { return *clocks.at(0); }
    void nextTap() { tapClock().advance(1'000'000); }

    void send(QWidget *to, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event = mouse(type, at, button, held, to);
        QCoreApplication::sendEvent(to, &event);
    }
    void press(QPointF at, QWidget *to = nullptr)
    {
        send(to ? to : chart, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    void drag(QPointF at, QWidget *to = nullptr)
    {
        send(to ? to : chart, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    void release(QPointF at, QWidget *to = nullptr)
    {
        send(to ? to : chart, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // A one-finger drag from x to x + dx at mid height.
    void pan(double x, double dx)
    {
        nextTap();
        press({x, 200});
        drag({x + dx / 2, 200});
        drag({x + dx, 200});
        release({x + dx, 200});
    }
    void hover(QPointF at) { send(chart, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void click(QPointF at, QWidget *to = nullptr)
    {
        nextTap();
        press(at, to);
        release(at, to);
    }
    void wheel(QPointF at, int dy)
    {
        QWheelEvent event(at, chart->mapToGlobal(at), {}, {0, dy}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(chart, &event);
    }
    bool key(QWidget *to, int code, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(to, &event);
        return event.isAccepted();
    }
    // The visible overlay button with that tooltip.
    ChartButtonWidget *button(QWidget *root, const QString &tooltip)
    {
        for (ChartButtonWidget *b : root->findChildren<ChartButtonWidget *>())
            if (b->options().tooltip == tooltip && b->isVisibleTo(chart))
                return b;
        return nullptr;
    }
    void enter(QWidget *region)
    {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), region->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(region, &event);
    }
    void leave(QWidget *region)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(region, &event);
    }
    double yOf(double price) const { return chart->mapper()->priceToScreenY(price); }

    UiFixtureWindow fixture{kSize};
    LumtraChartController controller;
    DrawingController drawings;
    LumtraVisualController visuals;
    std::shared_ptr<LumtraChartStyle> style;
    KLineList candles = waveCandles();
    QList<ManualClock *> clocks;
    RecordingSettingsDialog dialog;
    int viewportInteractions = 0;
    LumtraChartWidget *chart = nullptr;
};

TEST_F(ChartWidgetTest, OpensFittedThenPansZoomsFollowsTheCrosshairAndLoadsOlderHistory)
{
    QList<ChartInteractionHandler::LoadMoreDone> requests;
    LumtraChartWidget::Config c = config();
    c.onLoadMore = [&](ChartInteractionHandler::LoadMoreDone done) { requests.append(std::move(done)); };
    makeChart(c);

    // "65,340.00" is 9 characters at 6 px: 54 + 20.
    EXPECT_EQ(style->priceAxisWidth(), 74);
    EXPECT_EQ(chart->chartWidth(), 826);
    // 826 / 8 x 0.8 = 82.6 -> 83 bars on screen.
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 1500 - 83);
    EXPECT_TRUE(controller.userPositioned());

    pan(300, 40);
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 1500 - 83 - 5);
    EXPECT_GT(viewportInteractions, 0);

    wheel({300, 200}, 120);
    EXPECT_DOUBLE_EQ(controller.barWidth(), 8 * 1.05);

    hover({200, 150});
    ASSERT_TRUE(controller.crosshairPosition());
    EXPECT_EQ(controller.crosshairPosition()->y(), 150);
    EXPECT_EQ(chart->cursor().shape(), Qt::CrossCursor);
    QEvent leaveEvent(QEvent::Leave);
    QCoreApplication::sendEvent(chart, &leaveEvent);
    EXPECT_FALSE(controller.crosshairPosition());

    // Near the oldest candle a pan asks for older history once per count.
    controller.updatePan(1500, 1e6);
    pan(300, 30);
    ASSERT_EQ(requests.size(), 1);
    requests.takeFirst()(false);
    pan(300, 20);
    ASSERT_EQ(requests.size(), 1) << "a failed request is asked again";
    c.candles = std::make_shared<ChartCandles>(waveCandles(2000));
    chart->setConfig(c);
    requests.takeFirst()(true);
    pan(300, 20);
    EXPECT_EQ(requests.size(), 1) << "the longer history reaches the start again";

    // A double tap away from drawings resets the bar width around the middle.
    tapClock().advance(1'000'000);
    press({450, 200});
    release({450, 200});
    press({450, 200});
    release({450, 200});
    EXPECT_DOUBLE_EQ(controller.barWidth(), 10);
}

// Input delivered as the window system does, to the topmost widget under the
// pointer: the overlays let what they do not use through to the chart.
TEST_F(ChartWidgetTest, InputBesideTheControlsFallsThroughTheOverlaysToTheChart)
{
    LumtraChartWidget::Config c = config();
    c.indicatorRenderers = threeIndicators();
    makeChart(c);
    const QPoint at(300, 200);
    QWidget *top = fixture.window->childAt(at);
    ASSERT_TRUE(top);
    ASSERT_NE(top, chart) << "an overlay lies on top of the chart";
    const QPointF local = top->mapFrom(fixture.window.get(), at);
    const double offset = controller.scrollOffset();
    nextTap();
    press(local, top);
    drag(local + QPointF(20, 0), top);
    drag(local + QPointF(40, 0), top);
    release(local + QPointF(40, 0), top);
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), offset - 5);
    // As from the window system: Qt propagates only spontaneous wheel events
    // (sendEvent would clear the mark).
    QWheelEvent wheelEvent(local, top->mapToGlobal(local), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheelEvent);
    qApp->notify(top, &wheelEvent);
    EXPECT_DOUBLE_EQ(controller.barWidth(), 8 * 1.05);
    // Hovering moves the crosshair over the empty parts of every layer: the
    // labels' layer (shown while it holds a label), an indicator pane's
    // header area, the top bar.
    for (const bool withLabel : {false, true}) {
        SCOPED_TRACE(withLabel ? "with a trade line's label" : "without trade lines");
        if (withLabel) {
            c.tradeLines = {tradeLine(LumtraTradeLineType::entry, 64950, "LONG")};
            chart->setConfig(c);
            UiFixtureWindow::flush();
        }
        for (const QPoint hoverAt : {QPoint(300, 230), QPoint(300, 460), QPoint(500, 8)}) {
            QWidget *under = fixture.window->childAt(hoverAt);
            ASSERT_TRUE(under);
            send(under, QEvent::MouseMove, under->mapFrom(fixture.window.get(), hoverAt), Qt::NoButton, Qt::NoButton);
            ASSERT_TRUE(controller.crosshairPosition()) << under->objectName().toStdString();
            EXPECT_EQ(controller.crosshairPosition()->y(), hoverAt.y()) << under->objectName().toStdString();
        }
    }
    EXPECT_TRUE(chart->findChild<QWidget *>(QStringLiteral("trade-line-label-overlay"))->isVisible());
}

TEST_F(ChartWidgetTest, PointerModesAndTopBarTexts)
{
    makeChart(config());
    const QStringList texts = chart->topBar()->texts();
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"BTCUSDT", "Perp", "1h"}));
    EXPECT_TRUE(texts.contains(" O ")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("65,000.00 (+120.00, +0.18%)")) << texts.join('|').toStdString();
    EXPECT_GE(chart->resolvedTopOverlayHeight(), 22);

    // The crosshair's bar is described while it moves.
    hover({chart->mapper()->candleCenterX(1450), 200});
    EXPECT_FALSE(chart->topBar()->texts().contains("65,000.00 (+120.00, +0.18%)"));

    LumtraChartWidget::Config mouseMode = config();
    mouseMode.pointerMode = ChartPointerMode::mouse;
    chart->setConfig(mouseMode);
    EXPECT_FALSE(controller.crosshairPosition()) << "switching to mouse hides the crosshair";
    EXPECT_EQ(chart->cursor().shape(), Qt::ArrowCursor);
    hover({200, 150});
    EXPECT_TRUE(controller.crosshairPosition()) << "it still follows the pointer";
    chart->setConfig(config());
    EXPECT_EQ(chart->cursor().shape(), Qt::CrossCursor);
}

// On a tile too narrow for the whole legend beside the caller's badge, the
// values that fit show whole and the rest give way: never a price cut short
// ("35,00" for 35,005.00) that reads as another number.
TEST_F(ChartWidgetTest, ANarrowBarShowsItsLegendValuesWholeOrNotAtAll)
{
    LumtraChartWidget::Config c = config();
    auto *badge = new QWidget(fixture.window.get());
    badge->setFixedSize(200, 18);
    c.topRightOverlay = badge;
    makeChart(c);
    struct Case {
        int width;
        bool openShown;
        bool closeShown;
    };
    for (const Case &size : {Case{600, true, false}, Case{900, true, true}, Case{420, false, false}}) {
        chart->resize(size.width, kSize.height());
        UiFixtureWindow::flush();
        const QRect right(badge->mapTo(chart->topBar(), QPoint(0, 0)), badge->size());
        const QRectF legend = chart->topBar()->legendRect();
        QStringList texts;
        for (const auto &[text, box] : chart->topBar()->shownTexts()) {
            texts << text;
            EXPECT_TRUE(legend.contains(box)) << size.width << ": cut: " << text.toStdString();
            EXPECT_LE(box.right(), right.left()) << size.width << ": under the badge: " << text.toStdString();
        }
        EXPECT_EQ(texts.contains(" O "), size.openShown) << size.width << ": " << texts.join('|').toStdString();
        EXPECT_EQ(texts.contains("65,000.00 (+120.00, +0.18%)"), size.closeShown)
            << size.width << ": " << texts.join('|').toStdString();
    }
}

TEST_F(ChartWidgetTest, WithoutCandlesTheBarReadsDashesAndNothingIsFitted)
{
    candles.clear();
    makeChart(config());
    const QStringList texts = chart->topBar()->texts();
    EXPECT_TRUE(texts.contains("-- (--, --)")) << texts.join('|').toStdString();
    EXPECT_EQ(style->priceAxisWidth(), 60);
    EXPECT_FALSE(controller.userPositioned());
}

TEST_F(ChartWidgetTest, WithTheAxisOnTheLeftEveryLayerStartsAfterIt)
{
    LumtraChartStyleOptions options;
    options.priceAxisAlignment = PriceAxisAlignment::left;
    style = std::make_shared<LumtraChartStyle>(options);
    LumtraChartWidget::Config c = config();
    c.indicatorRenderers = threeIndicators();
    c.tradeLines = {tradeLine(LumtraTradeLineType::entry, 64950, "LONG")};
    makeChart(c);
    const double axis = chart->axisWidth();
    EXPECT_EQ(axis, 74);
    EXPECT_EQ(chart->topBar()->x(), axis + 3);
    EXPECT_EQ(chart->indicatorOverlay()->layout().mainOrigin.x(), axis + 4);
    QWidget *entry = chart->findChild<QWidget *>("trade-line-label-0-preview");
    ASSERT_TRUE(entry);
    EXPECT_GE(entry->x(), axis);
    // The bar under the pointer stays put while the wheel zooms.
    const double before = chart->mapper()->screenXToIndex(400);
    wheel({400, 200}, 120);
    EXPECT_NEAR(chart->mapper()->screenXToIndex(400), before, 1e-6);
}

TEST_F(ChartWidgetTest, IndicatorHeadersActOnTheirIndicators)
{
    LumtraChartWidget::Config c = config();
    c.indicatorRenderers = threeIndicators();
    QList<IndicatorInstancePtr> removed;
    c.onIndicatorRemoved = [&](const IndicatorInstancePtr &instance) { removed.append(instance); };
    makeChart(c);
    IndicatorOverlay *overlay = chart->indicatorOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->layout().showMainBlock);
    EXPECT_GE(overlay->layout().mainOrigin.y(), chart->resolvedTopOverlayHeight());
    ASSERT_EQ(overlay->layout().paneHeaders.size(), 2);
    const QList<IndicatorInstancePtr> panes = chart->indicatorController().paneIndicators();
    const LumtraChartLocalizations &texts = style->localizations();

    // A rebuild with the same renderer objects keeps every instance.
    chart->setConfig(c);
    UiFixtureWindow::flush(); // the rebuilt headers' predecessors go
    EXPECT_EQ(chart->indicatorController().paneIndicators(), panes);

    // Settings from a pane title, through the dialog interface.
    QWidget *rsiPane = overlay->findChild<QWidget *>("indicator-pane-" + panes.at(1)->id());
    ASSERT_TRUE(rsiPane);
    QWidget *title = rsiPane->findChild<QWidget *>("indicator-pane-title");
    enter(title);
    EXPECT_TRUE(controller.crosshairBlocked()) << "hovering a title blocks the crosshair";
    ChartButtonWidget *settings = button(title, texts.settings());
    ASSERT_TRUE(settings);
    click({5, 5}, settings);
    EXPECT_EQ(dialog.opened, QStringList{panes.at(1)->name()});
    leave(title);
    EXPECT_FALSE(controller.crosshairBlocked());

    // Resize between the two panes: 30 px down.
    const double upper = panes.at(0)->height;
    const double lower = panes.at(1)->height;
    QWidget *strip = overlay->resizeStrips().at(1);
    press({10, 2}, strip);
    drag({10, 32}, strip);
    release({10, 32}, strip);
    EXPECT_EQ(panes.at(0)->height, upper + 30);
    EXPECT_EQ(panes.at(1)->height, lower - 30);

    // Move the second pane up, then maximise it: only its header is left.
    UiFixtureWindow::flush();
    rsiPane = chart->indicatorOverlay()->findChild<QWidget *>("indicator-pane-" + panes.at(1)->id());
    enter(rsiPane);
    ChartButtonWidget *moveUp = button(rsiPane, texts.moveUp());
    ASSERT_TRUE(moveUp);
    press({5, 5}, moveUp); // acts on press
    EXPECT_EQ(chart->indicatorController().paneIndicators().first(), panes.at(1));
    UiFixtureWindow::flush();
    rsiPane = chart->indicatorOverlay()->findChild<QWidget *>("indicator-pane-" + panes.at(1)->id());
    enter(rsiPane);
    ChartButtonWidget *firstMoveUp = button(rsiPane, texts.moveUp());
    ASSERT_TRUE(firstMoveUp);
    EXPECT_FALSE(firstMoveUp->isActive()) << "the first pane cannot move up";
    EXPECT_EQ(firstMoveUp->options().opacity, IndicatorOverlay::kDimOpacity);
    press({5, 5}, button(rsiPane, texts.maximize()));
    UiFixtureWindow::flush();
    EXPECT_FALSE(chart->indicatorOverlay()->layout().showMainBlock);
    EXPECT_EQ(chart->indicatorOverlay()->layout().paneHeaders.size(), 1);
    EXPECT_EQ(chart->resolvedTopOverlayHeight(), 0) << "a maximised pane hides the top bar";
    EXPECT_FALSE(chart->topBar()->isVisible());

    // Remove it from its header: reported once, with that instance.
    rsiPane = chart->indicatorOverlay()->findChild<QWidget *>("indicator-pane-" + panes.at(1)->id());
    enter(rsiPane);
    press({5, 5}, button(rsiPane, texts.deleteAction()));
    UiFixtureWindow::flush();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first(), panes.at(1));
    EXPECT_TRUE(chart->topBar()->isVisible());

    // Main lines fold their values away.
    QWidget *mainLine = chart->indicatorOverlay()->findChild<QWidget *>(
        "indicator-main-" + chart->indicatorController().mainIndicators().first()->id());
    ASSERT_TRUE(mainLine);
    EXPECT_TRUE(mainLine->findChild<QWidget *>("indicator-badge")) << "MA shows its values";
    click({5, 5}, button(mainLine, texts.collapse()));
    UiFixtureWindow::flush();
    mainLine = chart->indicatorOverlay()->findChild<QWidget *>(
        "indicator-main-" + chart->indicatorController().mainIndicators().first()->id());
    EXPECT_FALSE(mainLine->findChild<QWidget *>("indicator-badge"));
    EXPECT_TRUE(button(mainLine, texts.expand()));
}

// Hovering a header shows its buttons the way the pointer expects: a pane
// title's settings and delete fade in over 120 ms while the title grows
// around them over 140 ms, and fade and shrink away when the pointer leaves;
// a price-pane line resizes around its buttons over 120 ms. The animations'
// clocks are moved by hand, never waited for.
TEST_F(ChartWidgetTest, HeaderButtonsFadeAndGrowInAndOutWithTheHover)
{
    LumtraChartWidget::Config c = config();
    c.indicatorRenderers = threeIndicators();
    makeChart(c);
    const LumtraChartLocalizations &texts = style->localizations();
    IndicatorOverlay *overlay = chart->indicatorOverlay();
    const IndicatorInstancePtr rsi = chart->indicatorController().paneIndicators().at(1);
    const IndicatorInstancePtr ma = chart->indicatorController().mainIndicators().first();
    struct Case {
        const char *name;
        QWidget *header;
        int fadeMs;
        int growMs;
        QString button;
    };
    const Case cases[] = {
        {"pane title",
         overlay->findChild<QWidget *>("indicator-pane-" + rsi->id())->findChild<QWidget *>("indicator-pane-title"),
         IndicatorOverlay::kTitleFadeMs, IndicatorOverlay::kTitleGrowMs, texts.settings()},
        {"price-pane line", overlay->findChild<QWidget *>("indicator-main-" + ma->id()), 0,
         IndicatorOverlay::kMainLineResizeMs, texts.hide()},
    };
    EXPECT_EQ(IndicatorOverlay::kTitleFadeMs, 120);
    EXPECT_EQ(IndicatorOverlay::kTitleGrowMs, 140);
    EXPECT_EQ(IndicatorOverlay::kMainLineResizeMs, 120);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(k.header);
        auto *reveal = k.header->findChild<HoverRevealBox *>();
        ASSERT_TRUE(reveal);
        QVariantAnimation &fade = reveal->fadeAnimation();
        QVariantAnimation &grow = reveal->growAnimation();
        const int restingWidth = k.header->width();
        EXPECT_FALSE(button(k.header, k.button)) << "no buttons before the hover";
        EXPECT_EQ(reveal->width(), 0);

        enter(k.header);
        const int full = reveal->content()->width();
        ASSERT_GT(full, 20);
        EXPECT_EQ(grow.duration(), k.growMs);
        EXPECT_EQ(grow.state(), QAbstractAnimation::Running);
        EXPECT_EQ(reveal->width(), 0) << "grows from nothing";
        if (k.fadeMs > 0) {
            EXPECT_EQ(fade.duration(), k.fadeMs);
            EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
            EXPECT_EQ(reveal->opacity(), 0) << "fades in from nothing";
            fade.setCurrentTime(k.fadeMs / 2);
            EXPECT_NEAR(reveal->opacity(), 0.5, 0.01);
        }
        EXPECT_TRUE(button(k.header, k.button)) << "clickable while it comes in";
        grow.setCurrentTime(k.growMs / 2);
        EXPECT_NEAR(reveal->width(), full / 2, 1);
        EXPECT_GT(k.header->width(), restingWidth) << "the header grows with it";
        fade.setCurrentTime(k.fadeMs);
        grow.setCurrentTime(k.growMs);
        EXPECT_EQ(reveal->opacity(), 1);
        EXPECT_EQ(reveal->width(), full);
        const int hoveredWidth = k.header->width();
        EXPECT_GE(hoveredWidth, restingWidth + full);

        leave(k.header);
        EXPECT_EQ(grow.state(), QAbstractAnimation::Running);
        EXPECT_TRUE(reveal->isVisibleTo(chart)) << "still shown while it goes";
        if (k.fadeMs > 0) {
            EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
            fade.setCurrentTime(k.fadeMs);
            EXPECT_EQ(reveal->opacity(), 0);
        }
        grow.setCurrentTime(k.growMs);
        EXPECT_EQ(reveal->width(), 0);
        EXPECT_FALSE(reveal->isVisibleTo(chart));
        EXPECT_FALSE(button(k.header, k.button)) << "gone once hidden";
        EXPECT_EQ(k.header->width(), restingWidth);
    }
}

class ChartTradeLineTest : public ChartWidgetTest {
protected:
    ChartTradeLineTest()
    {
        makeChart(config());
        // An entry in the middle of the visible prices, its take-profit and
        // stop-loss a quarter of the range above and below.
        const ChartBounds bounds = chart->mapper()->getVisiblePriceBounds();
        const double mid = std::round((bounds.max + bounds.min) / 20) * 10;
        step = std::round((bounds.max - bounds.min) / 40) * 10;
        lines = {tradeLine(LumtraTradeLineType::entry, mid, "LONG"),
                 tradeLine(LumtraTradeLineType::takeProfit, mid + step, "TP"),
                 tradeLine(LumtraTradeLineType::stopLoss, mid - step, "SL")};
        chart->setConfig(tradeConfig());
        UiFixtureWindow::flush();
    }
    LumtraChartWidget::Config tradeConfig()
    {
        LumtraChartWidget::Config c = config();
        c.tradeLines = lines;
        c.onTradeLineChanged = [this](const LumtraTradeLineChangeDetails &d) { changed.append(d); };
        c.onTradeLineChangeEnd = [this](const LumtraTradeLineChangeDetails &d) { ended.append(d); };
        c.onTradeLineRemoveRequested = [this](const LumtraTradeLineRemoveDetails &d) { removals.append(d); };
        c.onTradeLineTap = [this](const LumtraTradeLineTapDetails &d) { taps.append(d); };
        return c;
    }
    QWidget *label(const QString &key) const { return chart->findChild<QWidget *>(key); }
    // A handle's centre inside its label.
    QPointF handle(int index, bool close) const
    {
        const LumtraTradeLineLabelLayout layout = *chart->tradeLineInteraction().labelLayout(
            *chart->tradeLineInteraction().tradeLines().at(index));
        return (close ? layout.closeHandleRect : layout.dragHandleRect).center() - layout.boxRect.topLeft();
    }
    // A pointer at that price, in a label's coordinates.
    QPointF at(QWidget *labelWidget, double price) const
    {
        return labelWidget->mapFrom(chart, QPointF(300, yOf(price)));
    }

    QList<LumtraTradeLinePtr> lines;
    double step = 0;
    QList<LumtraTradeLineChangeDetails> changed;
    QList<LumtraTradeLineChangeDetails> ended;
    QList<LumtraTradeLineRemoveDetails> removals;
    QList<LumtraTradeLineTapDetails> taps;
};

TEST_F(ChartTradeLineTest, LabelsShowTypeAndPriceAndDragWithinConstraints)
{
    QWidget *tp = label("trade-line-label-1-preview");
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->accessibleName(),
              "TP "
                  + TradeLineInteraction::formatAxisPrice(chart->tradeLineInteraction().axisDecimals(),
                                                          lines.at(1)->price()));
    EXPECT_TRUE(label("trade-line-label-0-preview")) << "the entry too, without handles";

    // The long stop-loss cannot pass its entry.
    QWidget *sl = label("trade-line-label-2-preview");
    const QPointF grip = handle(2, false);
    press(grip, sl);
    drag(grip + QPointF(0, -3), sl);
    const double entry = lines.at(0)->price();
    drag(at(sl, entry + step / 2), sl);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(changed.last().nextLine->price(), entry);
    EXPECT_TRUE(label("trade-line-label-2-origin")) << "the ghost at the start";
    EXPECT_TRUE(label("trade-line-label-2-origin")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget *guide = label("trade-line-drag-guide-text");
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->isVisible());
    release(at(sl, entry + step / 2), sl);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_DOUBLE_EQ(ended.first().nextLine->price(), entry);
    EXPECT_FALSE(controller.crosshairBlocked());
    EXPECT_FALSE(label("trade-line-drag-guide-text")->isVisible());
}

TEST_F(ChartTradeLineTest, ADragFollowsItsLineWhenTheListIsReorderedMidDrag)
{
    QWidget *tp = label("trade-line-label-1-preview");
    const QPointF grip = handle(1, false);
    press(grip, tp);
    drag(grip + QPointF(0, -3), tp);
    const double start = lines.at(1)->price();
    drag(at(tp, start + step / 4), tp);
    // A live update puts the take-profit last.
    lines = {lines.at(0), lines.at(2), changed.last().nextLine};
    chart->setConfig(tradeConfig());
    EXPECT_EQ(label("trade-line-label-2-preview"), tp) << "the dragged label keeps its widget";
    drag(at(tp, start + step / 2), tp);
    release(at(tp, start + step / 2), tp);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.first().previousLine->type(), LumtraTradeLineType::takeProfit);
    EXPECT_NEAR(ended.first().nextLine->price(), start + step / 2, step / 20);
    for (const LumtraTradeLineChangeDetails &change : changed)
        EXPECT_EQ(change.nextLine->type(), LumtraTradeLineType::takeProfit) << "never another order's line";
}

TEST_F(ChartTradeLineTest, CloseHandlesRemoveOnAClickButNotAfterADrag)
{
    QWidget *tp = label("trade-line-label-1-preview");
    const QPointF close = handle(1, true);
    press(close, tp);
    drag(close + QPointF(0, 40), tp);
    release(close + QPointF(0, 40), tp);
    EXPECT_TRUE(removals.isEmpty());
    click(close, tp);
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals.first().line, lines.at(1));

    // The body reports a tap.
    click(QPointF(tp->width() / 2.0, tp->height() / 2.0), tp);
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps.first().line, lines.at(1));

    // Without trade lines nothing is labelled.
    LumtraChartWidget::Config hidden = tradeConfig();
    hidden.showTradeLines = false;
    chart->setConfig(hidden);
    UiFixtureWindow::flush();
    EXPECT_FALSE(label("trade-line-label-1-preview"));
}

// With the quick-trade panel open and the MA legend shown, every label sits
// on its own line wherever the line lies: under the legend row, beside the
// panel, at its lower edge, on the MA legend's row or in the open chart; a
// label the bar or the MA legend would cover moves right along its line, and
// the panel never covers the MA legend.
TEST_F(ChartTradeLineTest, LabelsStayOnTheirLinesBesideThePanelAndThePanelHidesNoLegend)
{
    LumtraChartWidget::Config open = tradeConfig();
    open.showQuickTrade = true;
    open.quickBuyPrice = 65432.1;
    open.indicatorRenderers = {IndicatorFactory::createIndicator(QStringLiteral("MA")).renderer};
    chart->setConfig(open);
    UiFixtureWindow::flush();
    QuickTradePanel *panel = chart->topBar()->panel();
    ASSERT_TRUE(panel);
    const QRectF panelRect(panel->mapTo(chart, QPoint(0, 0)), panel->size());
    ASSERT_TRUE(chart->indicatorOverlay());
    EXPECT_GE(chart->indicatorOverlay()->layout().mainOrigin.y(), panelRect.bottom())
        << "the MA legend starts below the panel";

    QList<QRectF> bar;
    for (const QRectF &shown : chart->topBar()->shownRects())
        bar << shown.translated(chart->topBar()->pos());
    // The MA legend's row: a line there keeps its label beside the legend, not over it.
    const QList<QRectF> headers = chart->indicatorOverlay()->headerRects();
    ASSERT_FALSE(headers.isEmpty());
    const QRectF legend = headers.first().translated(chart->indicatorOverlay()->pos());
    bar << legend;
    const double top = chart->mapper()->mainRect().top();
    for (const double y :
         {top + 12, panelRect.center().y(), panelRect.bottom() - 2, legend.center().y(), panelRect.bottom() + 40}) {
        SCOPED_TRACE(y);
        lines = {tradeLine(LumtraTradeLineType::takeProfit, chart->mapper()->screenYToPrice(y), "TP")};
        LumtraChartWidget::Config c = open;
        c.tradeLines = lines;
        chart->setConfig(c);
        UiFixtureWindow::flush();
        QWidget *shown = label("trade-line-label-0-preview");
        ASSERT_TRUE(shown);
        const QRectF box(shown->geometry());
        EXPECT_NEAR(box.center().y(), yOf(lines.first()->price()), 1) << "off its line";
        for (const QRectF &covered : bar)
            EXPECT_FALSE(box.intersects(covered)) << "under the bar at x " << covered.left();
    }
}

// The painted texts as drawn: text and place on the chart.
class PlacedTextPainter : public ChartTextPainter {
public:
    QList<std::pair<QString, QRectF>> drawn;

    void draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style) override
    {
        drawn.append({text, painter.transform().mapRect(QRectF(topLeft, measure(text, style)))});
        ChartTextPainter::draw(painter, topLeft, text, style);
    }
};

// A tile's chart with the quick-trade pad open at its top left and the
// session's high right under the pad: the high's price is read on its own row,
// neither under the pad nor under the legend.
TEST_F(ChartWidgetTest, TheQuickTradePadNeverHidesTheHighMark)
{
    auto text = std::make_shared<PlacedTextPainter>();
    LumtraChartWidget::Config c = config();
    c.showQuickTrade = true;
    c.quickBuyPrice = 65432.1;
    LumtraChartWidget::Services s = services();
    s.textPainter = text;
    chart = new LumtraChartWidget(controller, drawings, c, std::move(s), fixture.window.get());
    chart->setGeometry(QRect(QPoint(0, 0), kSize));
    chart->show();
    UiFixtureWindow::flush();
    QuickTradePanel *panel = chart->topBar()->panel();
    ASSERT_TRUE(panel && panel->isVisible());
    const QRectF pad(panel->mapTo(chart, QPoint(0, 0)), panel->size());
    const QRectF legend = chart->topBar()->legendRect().translated(chart->topBar()->pos());

    // Spikes under the pad's left edge, its middle and just before its right edge.
    for (const double x : {pad.left() + 2, pad.center().x(), pad.right() - 30}) {
        SCOPED_TRACE(x);
        const auto mapper = chart->mapper();
        const qsizetype index = qsizetype(std::lround(mapper->localToData(QPointF(x, 200)).index));
        ASSERT_GE(index, 0);
        ASSERT_LT(index, candles.size());
        KLineList spiked = candles;
        spiked[index].high = 66000;
        c.candles = std::make_shared<ChartCandles>(spiked);
        text->drawn.clear();
        chart->setConfig(c);
        UiFixtureWindow::flush();
        fixture.window->grab();
        // The mark's price lies inside the chart (the axis shows the price too).
        const QRectF main = chart->mapper()->mainRect();
        const auto mark = std::find_if(text->drawn.cbegin(), text->drawn.cend(), [&](const auto &drawn) {
            const QString plain = QString(drawn.first).remove(u',');
            return (plain == QStringLiteral("66000") || plain.startsWith(QStringLiteral("66000.")))
                   && drawn.second.right() <= main.right();
        });
        ASSERT_NE(mark, text->drawn.cend()) << "the high's price is drawn";
        const double row = chart->mapper()->priceToScreenY(66000);
        EXPECT_LE(mark->second.top(), row) << "below its price's row";
        EXPECT_GE(mark->second.bottom(), row) << "above its price's row";
        EXPECT_FALSE(mark->second.intersects(pad)) << "under the quick-trade pad";
        EXPECT_FALSE(mark->second.intersects(legend)) << "under the legend";
        EXPECT_TRUE(main.contains(mark->second));
    }
}

// A home tile's chart at 1280x800 (466x210): the OHLC legend spans the whole
// plot's width on the top row, the quick-trade pad and the MA header lie
// below it. A high on the legend's row finds no room in the plot on its row,
// so its price reads on the price axis beside that row, over nothing the view
// lays on the chart, wherever its bar stands.
TEST_F(ChartWidgetTest, AHighUnderATileWideLegendReadsOnItsRowBesideThePlot)
{
    auto text = std::make_shared<PlacedTextPainter>();
    LumtraChartWidget::Config c = config();
    c.showQuickTrade = true;
    c.quickBuyPrice = 65432.1;
    c.indicatorRenderers = {IndicatorFactory::createIndicator(QStringLiteral("MA")).renderer};
    LumtraChartWidget::Services s = services();
    s.textPainter = text;
    chart = new LumtraChartWidget(controller, drawings, c, std::move(s), fixture.window.get());
    chart->setGeometry(QRect(0, 0, 466, 210));
    chart->show();
    UiFixtureWindow::flush();
    ASSERT_TRUE(chart->indicatorOverlay());

    const QRectF main = chart->mapper()->mainRect();
    for (const double at : {0.1, 0.4, 0.7}) {
        SCOPED_TRACE(at);
        const double x = main.left() + at * main.width();
        const qsizetype index = qsizetype(std::lround(chart->mapper()->localToData(QPointF(x, 100)).index));
        ASSERT_GE(index, 0);
        ASSERT_LT(index, candles.size());
        KLineList spiked = candles;
        spiked[index].high = 65987.65; // no axis step lands on it
        c.candles = std::make_shared<ChartCandles>(spiked);
        text->drawn.clear();
        chart->setConfig(c);
        UiFixtureWindow::flush();
        fixture.window->grab();

        QList<QRectF> covers;
        for (const QRectF &shown : chart->topBar()->shownRects())
            covers << shown.translated(chart->topBar()->pos());
        for (const QRectF &header : chart->indicatorOverlay()->headerRects())
            covers << header.translated(chart->indicatorOverlay()->pos());
        const QRectF legend = chart->topBar()->legendRect().translated(chart->topBar()->pos());
        const double row = chart->mapper()->priceToScreenY(65987.65);
        ASSERT_TRUE(row >= legend.top() && row <= legend.bottom()) << "the high lies on the legend's row";
        ASSERT_GE(legend.right(), main.right() - 8) << "the legend spans the plot";

        const auto mark = std::find_if(text->drawn.cbegin(), text->drawn.cend(), [](const auto &drawn) {
            return QString(drawn.first).remove(u',') == QStringLiteral("65987.65");
        });
        ASSERT_NE(mark, text->drawn.cend()) << "the high's price is drawn";
        const QRectF box = mark->second;
        EXPECT_LE(box.top(), row) << "below its price's row";
        EXPECT_GE(box.bottom(), row) << "above its price's row";
        for (const QRectF &cover : covers)
            EXPECT_FALSE(box.intersects(cover)) << "under the bar or a header at x " << cover.left();
        EXPECT_TRUE(QRectF(chart->rect()).contains(box)) << "cut by the chart's edge";
    }
}

TEST_F(ChartWidgetTest, QuickTradePanelFormatsReportsAndDisablesWhileTheAmountIsNotANumber)
{
    QList<double> amounts;
    int buys = 0;
    int sells = 0;
    LumtraChartWidget::Config c = config();
    c.showQuickTrade = true;
    c.quickBuyPrice = 65432.1;
    c.symbolSuffix = QStringLiteral(" btc");
    c.onQuickAmountChanged = [&](double amount) { amounts.append(amount); };
    c.onQuickBuyTap = [&] { ++buys; };
    c.onQuickSellTap = [&] { ++sells; };
    makeChart(c);
    QuickTradePanel *panel = chart->topBar()->panel();
    ASSERT_TRUE(panel) << "open from the start";
    EXPECT_EQ(chart->resolvedTopOverlayHeight(), 87);
    EXPECT_EQ(panel->buyParts().prefix, "65,432.");
    EXPECT_EQ(panel->buyParts().lastDigits, "10");
    EXPECT_EQ(panel->sellParts().prefix, "--");
    EXPECT_EQ(panel->amountField()->text(), "0.15");
    EXPECT_EQ(panel->findChild<QWidget *>("quick-trade-suffix")->property("text").toString(), "BTC");

    QLineEdit *field = panel->amountField();
    const auto type = [&](const QString &text) {
        field->selectAll();
        for (QChar ch : text) {
            QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field, &event);
        }
    };
    field->setFocus();
    UiFixtureWindow::flush();
    type(QStringLiteral("1,234.5"));
    EXPECT_EQ(amounts.last(), 1234.5);
    EXPECT_EQ(field->text(), "1,234.5") << "left as typed";
    chart->setFocus();
    UiFixtureWindow::flush();
    EXPECT_EQ(field->text(), "1,234.5");

    field->setFocus();
    UiFixtureWindow::flush();
    type(QStringLiteral("abc"));
    click({20, 45}, panel->buySurface());
    EXPECT_EQ(buys, 0) << "an amount that is not a number cannot be ordered";
    type(QStringLiteral("0.004"));
    click({20, 45}, panel->buySurface());
    click({70, 45}, panel->sellSurface());
    EXPECT_EQ(buys, 1);
    EXPECT_EQ(sells, 1);
    EXPECT_EQ(amounts.last(), 0.004);
    // Dragging off a surface before the release orders nothing.
    nextTap();
    press({20, 45}, panel->buySurface());
    drag({20, 200}, panel->buySurface());
    release({20, 200}, panel->buySurface());
    EXPECT_EQ(buys, 1);

    // The trade button closes and opens the panel.
    click({5, 5}, chart->topBar()->tradeButton());
    UiFixtureWindow::flush();
    EXPECT_FALSE(chart->quickTradeExpanded());
    EXPECT_FALSE(chart->topBar()->panel());
    click({5, 5}, chart->topBar()->tradeButton());
    EXPECT_TRUE(chart->topBar()->panel());
}

// As the window system delivers them (to whatever lies on top at the point),
// clicks on the quick-trade pad reach its buttons and amount field, not the
// chart under the trade-line labels' layer.
TEST_F(ChartWidgetTest, ClicksOnTheQuickTradePadReachItThroughTheLayersAbove)
{
    int buys = 0;
    int sells = 0;
    LumtraChartWidget::Config c = config();
    c.showQuickTrade = true;
    c.quickBuyPrice = 65432.1;
    c.quickSellPrice = 65431.9;
    c.onQuickBuyTap = [&] { ++buys; };
    c.onQuickSellTap = [&] { ++sells; };
    makeChart(c);
    QuickTradePanel *panel = chart->topBar()->panel();
    ASSERT_TRUE(panel);
    QWidget *window = fixture.window.get();
    const auto centreOf = [&](QWidget *widget) { return widget->mapTo(window, widget->rect().center()); };
    for (QWidget *target : {panel->buySurface(), panel->sellSurface(), static_cast<QWidget *>(panel->amountField())}) {
        QWidget *under = window->childAt(centreOf(target));
        EXPECT_TRUE(under == target || target->isAncestorOf(under))
            << "on top: " << (under ? under->objectName().toStdString() : std::string("nothing"));
    }
    nextTap();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreOf(panel->buySurface()));
    nextTap();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreOf(panel->sellSurface()));
    UiFixtureWindow::flush();
    EXPECT_EQ(buys, 1);
    EXPECT_EQ(sells, 1);
    EXPECT_FALSE(controller.crosshairPosition()) << "the chart saw the clicks";
}

TEST_F(ChartWidgetTest, DeleteRemovesTheSelectedDrawingExceptWhileItsTextIsEdited)
{
    makeChart(config());
    auto text = std::make_shared<TextObject>(chart->mapper(), 1480, 65000, QStringLiteral("Note"));
    drawings.addObject(text);
    drawings.setSelectedObject(text);
    chart->textEditingHandler().startEditing(text);
    UiFixtureWindow::flush();
    EXPECT_FALSE(key(chart, Qt::Key_Backspace)) << "the key belongs to the text input";
    EXPECT_EQ(drawings.objects().size(), 1);
    chart->textEditingHandler().finishEditing();

    drawings.setSelectedObject(text);
    EXPECT_FALSE(key(chart, Qt::Key_Delete, true)) << "held keys do not delete";
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_TRUE(key(chart, Qt::Key_Backspace));
    EXPECT_TRUE(drawings.objects().isEmpty());
    EXPECT_TRUE(key(chart, Qt::Key_Delete)) << "handled with nothing selected too";

    // A double tap on a text opens it for editing instead of zooming.
    auto note = std::make_shared<TextObject>(chart->mapper(), 1480, 65000, QStringLiteral("Edit me"));
    drawings.addObject(note);
    UiFixtureWindow::flush();
    const QPointF on = chart->mapper()->dataToScreen(1480, 65000) + QPointF(8, 8);
    const double barWidth = controller.barWidth();
    nextTap();
    press(on);
    release(on);
    press(on);
    release(on);
    UiFixtureWindow::flush();
    EXPECT_EQ(chart->textEditingHandler().editingObject(), note);
    EXPECT_EQ(controller.barWidth(), barWidth);
    EXPECT_TRUE(chart->hiddenTextInput()->hasFocus());
    // A press elsewhere on the chart takes the keyboard back and ends the edit.
    click({600, 300});
    UiFixtureWindow::flush();
    for (ManualClock *clock : clocks) // the input's deferred focus check
        clock->advance(1);
    EXPECT_FALSE(chart->textEditingHandler().editingObject());
    EXPECT_TRUE(chart->hasFocus());
}

TEST_F(ChartWidgetTest, PlacesALineWithTwoClicksAndMovesItByItsBody)
{
    makeChart(config());
    controller.setTool(std::make_shared<LineTool>());
    click({300, 200});
    click({500, 120});
    ASSERT_EQ(drawings.objects().size(), 1);
    auto line = std::dynamic_pointer_cast<LineObject>(drawings.objects().first());
    ASSERT_TRUE(line);
    EXPECT_FALSE(controller.currentTool()) << "the tool is used up";
    const double scroll = controller.scrollOffset();

    // Dragging the selected line moves it, not the chart.
    drawings.setSelectedObject(line);
    const QPointF middle = chart->mapper()->dataToScreen(line->start().index, line->start().price) / 2
                           + chart->mapper()->dataToScreen(line->end().index, line->end().price) / 2;
    const ChartDataPoint before = line->start();
    nextTap();
    press(middle);
    drag(middle + QPointF(0, 10));
    drag(middle + QPointF(0, 30));
    release(middle + QPointF(0, 30));
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), scroll);
    EXPECT_LT(line->start().price, before.price);
}

TEST_F(ChartWidgetTest, NotePlacedByTwoClicksIsTypedInPlaceAndCommittedByAClickElsewhere)
{
    makeChart(config());
    const auto runDeferredFocusCheck = [this] {
        UiFixtureWindow::flush();
        for (ManualClock *clock : clocks)
            clock->advance(1);
        UiFixtureWindow::flush();
    };
    controller.setTool(std::make_shared<NoteTool>());
    click({300, 300});
    hover({380, 220});
    click({380, 220});
    ASSERT_EQ(drawings.objects().size(), 1);
    auto note = std::dynamic_pointer_cast<NoteObject>(drawings.objects().first());
    ASSERT_TRUE(note);
    UiFixtureWindow::flush(); // focus goes to the hidden input after the frame
    ASSERT_EQ(chart->textEditingHandler().editingObject(), note);
    ASSERT_TRUE(chart->hiddenTextInput()->hasFocus());
    // The selected note shows its toolbar with the font size.
    ASSERT_TRUE(chart->drawingToolbar()->button(DrawingToolbarActionId::fontSize));
    for (const QString &typed : {QStringLiteral(" "), QStringLiteral("T"), QStringLiteral("P"), QStringLiteral(" ")}) {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(chart->hiddenTextInput(), &event);
    }
    EXPECT_EQ(note->text, u" TP ");
    click({700, 400});
    runDeferredFocusCheck();
    EXPECT_FALSE(chart->textEditingHandler().editingObject());
    EXPECT_EQ(note->text, u"TP");
    EXPECT_FALSE(note->isEditing);

    // A note left empty is removed when the edit ends.
    controller.setTool(std::make_shared<NoteTool>());
    click({300, 350});
    click({360, 330});
    ASSERT_EQ(drawings.objects().size(), 2);
    UiFixtureWindow::flush();
    click({700, 400});
    runDeferredFocusCheck();
    EXPECT_EQ(drawings.objects().size(), 1);
    EXPECT_EQ(drawings.objects().first(), note);
}

TEST_F(ChartWidgetTest, RectanglePlacedByTwoClicksIsDeletedFromItsToolbar)
{
    makeChart(config());
    controller.setTool(std::make_shared<RectangleTool>());
    click({300, 300});
    click({420, 200});
    ASSERT_EQ(drawings.objects().size(), 1);
    auto rectangle = std::dynamic_pointer_cast<RectangleObject>(drawings.objects().first());
    ASSERT_TRUE(rectangle);
    click({360, 250}); // inside the box: selected
    ASSERT_EQ(drawings.selectedObject(), rectangle);
    DrawingToolbar *toolbar = chart->drawingToolbar();
    toolbar->scaleAnimation().setCurrentTime(DrawingToolbar::kAnimationMs);
    UiFixtureWindow::flush();
    ASSERT_TRUE(toolbar->isVisible());
    QWidget *trash = toolbar->button(DrawingToolbarActionId::deleteAction);
    ASSERT_TRUE(trash);
    ui_events::click(trash);
    UiFixtureWindow::flush();
    EXPECT_TRUE(drawings.objects().isEmpty());
    EXPECT_FALSE(drawings.selectedObject());
}

// The pictures' languages: file suffix and chart texts.
const std::pair<const char *, const LumtraChartLocalizations *> kPictureLanguages[] =
    {{"en", &LumtraChartEnLocalizations::instance()}, {"zh", &LumtraChartZhCnLocalizations::instance()}};

// A dark 1100 × 640 BTCUSDT chart in one language, for the pictures.
struct PictureChart {
    PictureChart(const LumtraChartLocalizations *table,
                 const std::function<void(LumtraChartWidget::Config &)> &configure)
    {
        LumtraChartStyleOptions options;
        options.backgroundColor = 0xFF131722;
        options.gridColor = 0xFF2A2E39;
        options.localizations = table;
        LumtraChartWidget::Config c = btcChart(std::make_shared<LumtraChartStyle>(options), visuals, waveCandles());
        c.intervalLabel = QStringLiteral("1m");
        configure(c);
        chart = new LumtraChartWidget(controller, drawings, c, {}, fixture.window.get());
        chart->setGeometry(0, 0, 1100, 640);
        chart->show();
        UiFixtureWindow::flush();
    }
    ~PictureChart() { delete chart; }

    static QString dir()
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/chart_gallery");
        QDir().mkpath(dir);
        return dir;
    }

    UiFixtureWindow fixture{QSize(1100, 640)};
    LumtraChartController controller;
    DrawingController drawings;
    LumtraVisualController visuals;
    LumtraChartWidget *chart = nullptr;
};

// A full chart for a look by eye: drawings, trade lines with one dragged,
// three indicators and the quick-trade panel, in both languages.
TEST(ChartWidgetPicture, FullChartInBothLanguages)
{
    const QString dir = PictureChart::dir();
    for (const auto &[name, table] : kPictureLanguages) {
        PictureChart picture(table, [](LumtraChartWidget::Config &c) {
            c.showQuickTrade = true;
            c.quickBuyPrice = 65001.5;
            c.quickSellPrice = 64999.3;
            c.symbolSuffix = QStringLiteral("BTC");
            c.indicatorRenderers = threeIndicators();
            c.tradeLines = {tradeLine(LumtraTradeLineType::entry, 64950, "LONG"),
                            tradeLine(LumtraTradeLineType::takeProfit, 65010, "TP"),
                            tradeLine(LumtraTradeLineType::stopLoss, 64780, "SL")};
            c.onTradeLineRemoveRequested = [](const LumtraTradeLineRemoveDetails &) {};
            c.onTradeLineTap = [](const LumtraTradeLineTapDetails &) {};
        });
        auto &[fixture, controller, drawings, visuals, chart] = picture;

        auto line = std::make_shared<LineObject>(chart->mapper(), 1440, 64800);
        line->update(1490, 65200);
        drawings.addObject(line);
        drawings.addObject(std::make_shared<TextObject>(chart->mapper(), 1452, 65280, QStringLiteral("Breakout")));
        drawings.setSelectedObject(line);
        // The stop-loss dragged down, the crosshair on a recent bar.
        TradeLineInteraction &trade = chart->tradeLineInteraction();
        trade.startLabelDrag(2);
        trade.updateLabelDrag(QPointF(400, chart->mapper()->priceToScreenY(64700)));
        const double x = chart->mapper()->candleCenterX(1470);
        controller.showCrosshair(QPointF(x, 200), 1470, 1500);
        UiFixtureWindow::flush();
        if (chart->drawingToolbar())
            chart->drawingToolbar()->scaleAnimation().setCurrentTime(DrawingToolbar::kAnimationMs);
        UiFixtureWindow::flush();
        const QString path = dir + QStringLiteral("/full_chart_%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(fixture.window->grab().save(path)) << path.toStdString();
        // The top-left corner (top bar, quick-trade panel, indicator header) at twice the size.
        fixture.window->grab(QRect(0, 0, 420, 140))
            .scaled(840, 280, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(dir + QStringLiteral("/full_chart_top_left_%1.png").arg(QLatin1String(name)));
        trade.endLabelDrag();
    }
}

// Fibonacci drawings, shapes, strokes, texts and notes on a real chart with a
// note being typed and its toolbar shown, in both languages, for a look by eye.
TEST(ChartWidgetPicture, RemainingDrawingsInBothLanguages)
{
    const QString dir = PictureChart::dir();
    for (const auto &[name, table] : kPictureLanguages) {
        const bool english = QLatin1String(name) == u"en";
        PictureChart picture(table, [](LumtraChartWidget::Config &c) { c.showQuickTrade = false; });
        auto &[fixture, controller, drawings, visuals, chart] = picture;

        // Placed by screen position, as the pointer would.
        const auto mapper = chart->mapper();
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
            return drawing;
        };
        const auto make = [&]<class T>(double x, double y, auto... extra) {
            const ChartDataPoint p = at(x, y);
            return std::make_shared<T>(mapper, p.index, p.price, extra...);
        };
        place(make.operator()<FibRetracementObject>(40, 330), {{180, 250}}, 0xFF2196F3);
        place(make.operator()<FibChannelObject>(300, 110), {{420, 90}, {300, 150}}, 0xFF2196F3);
        place(make.operator()<TrendBasedFibExtensionObject>(500, 330), {{560, 260}, {600, 300}}, 0xFF2196F3);
        place(make.operator()<FibTimeZoneObject>(40, 400), {{70, 400}}, 0xFF9C27B0);
        place(make.operator()<RectangleObject>(700, 80), {{800, 160}}, 0xFF4CAF50)->style = LineStyle::dashed;
        place(make.operator()<CircleObject>(820, 80), {{920, 160}}, 0xFFFF9800)->style = LineStyle::dotted;
        place(make.operator()<TriangleObject>(700, 340), {{820, 340}, {760, 260}}, 0xFFE91E63);
        auto brush = make.operator()<BrushObject>(860, 300);
        for (int i = 1; i < 60; ++i) {
            const ChartDataPoint p = at(860 + i * 2, 300 + 20 * std::sin(i / 6.0));
            brush->update(p.index, p.price);
        }
        brush->baseColor = 0xFFFFEB3B;
        brush->setStrokeWidth(2);
        drawings.addObject(brush);
        place(make.operator()<HighlighterObject>(860, 360), {{990, 350}}, 0xFF00BCD4);
        place(make.operator()<TextObject>(60, 90,
                                          english ? QStringLiteral("Range high\nwatch the retest")
                                                  : QStringLiteral("区间高点\n关注回踩")),
              {}, 0xFFFFFFFF);
        place(make.operator()<PriceNoteObject>(230, 420), {{300, 470}}, 0xFFF44336);
        auto note = make.operator()<NoteObject>(620, 430, QString(), 12);
        place(note, {{660, 380}}, 0xFF2196F3);
        drawings.setSelectedObject(note);
        chart->textEditingHandler().startEditing(note);
        chart->textEditingHandler().requestFocus();
        UiFixtureWindow::flush();
        for (const QChar character : english ? QStringLiteral("Take profit here") : QStringLiteral("在此止盈")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(chart->hiddenTextInput(), &press);
        }
        EXPECT_EQ(note->text, english ? QStringLiteral("Take profit here") : QStringLiteral("在此止盈"));
        chart->drawingToolbar()->scaleAnimation().setCurrentTime(DrawingToolbar::kAnimationMs);
        UiFixtureWindow::flush();
        EXPECT_TRUE(chart->drawingToolbar()->button(DrawingToolbarActionId::fontSize));
        const QString path = dir + QStringLiteral("/remaining_drawings_%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(fixture.window->grab().save(path)) << path.toStdString();
        // The note being typed, with its caret, at three times the size.
        fixture.window->grab(QRect(600, 350, 200, 60))
            .scaled(600, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(dir + QStringLiteral("/remaining_drawings_note_%1.png").arg(QLatin1String(name)));
        chart->textEditingHandler().finishEditing();
    }
}

} // namespace

// The real settings dialog, opened from an indicator header: an edit reaches
// the chart, which repaints while the dialog is still open.
TEST_F(ChartWidgetTest, SettingsDialogEditsRepaintTheChartBeforeItCloses)
{
    LumtraChartWidget::Config c = config();
    c.indicatorRenderers = threeIndicators();
    LumtraChartWidget::Services s = services();
    s.indicatorSettings = nullptr; // the chart's own dialog
    chart = new LumtraChartWidget(controller, drawings, std::move(c), std::move(s), fixture.window.get());
    chart->setGeometry(QRect(QPoint(0, 0), kSize));
    chart->show();
    UiFixtureWindow::flush();

    const QList<IndicatorInstancePtr> panes = chart->indicatorController().paneIndicators();
    const IndicatorInstancePtr rsi = panes.at(1);
    ASSERT_EQ(rsi->name(), QStringLiteral("RSI"));
    QWidget *title = chart->indicatorOverlay()
                         ->findChild<QWidget *>("indicator-pane-" + rsi->id())
                         ->findChild<QWidget *>("indicator-pane-title");
    enter(title);
    ChartButtonWidget *settings = button(title, style->localizations().settings());
    ASSERT_TRUE(settings);
    click({5, 5}, settings);
    UiFixtureWindow::flush();
    auto *dialog = fixture.window->findChild<IndicatorSettingsDialogView *>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->panel());

    // Paints of the chart's own layers, counted from the edit on.
    struct PaintCounter : QObject {
        QWidget *chart;
        int paints = 0;
        explicit PaintCounter(QWidget *c) : chart(c) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::Paint && widget && (widget == chart || chart->isAncestorOf(widget)))
                ++paints;
            return false;
        }
    } counter(chart);
    qApp->installEventFilter(&counter);
    // The veil is translucent: any repaint of the dialog repaints the chart
    // under it. Hidden (still open), only the chart's own updates paint it.
    dialog->hide();
    UiFixtureWindow::flush();
    counter.paints = 0;

    auto *period = dialog->panel()->findChild<ChartInputWidget *>();
    ASSERT_TRUE(period);
    period->selectAll();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
    QCoreApplication::sendEvent(period, &typed);
    UiFixtureWindow::flush();
    qApp->removeEventFilter(&counter);

    auto *renderer = static_cast<RSIRenderer *>(rsi->renderer().get());
    EXPECT_EQ(renderer->lines().periods.first(), 9);
    EXPECT_TRUE(fixture.window->findChild<IndicatorSettingsDialogView *>()); // still open
    EXPECT_GT(counter.paints, 0) << "the chart repaints before the dialog closes";

    ui_events::click(dialog->confirmButton());
    UiFixtureWindow::flush();
    EXPECT_FALSE(fixture.window->findChild<IndicatorSettingsDialogView *>());
    EXPECT_EQ(renderer->lines().periods.first(), 9); // Confirm keeps what was applied
}
