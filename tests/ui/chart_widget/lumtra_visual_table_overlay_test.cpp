// The scene-table overlay on a real chart view, offscreen: widths and
// placements, the pane-header fallback, pointer input passing through, and
// pictures of a template's backtest scene in both languages.
#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/lumtra_visual_scene.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/drawing_toolbar.h"
#include "chart/src/widget/hidden_text_input.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/lumtra_visual_table_overlay.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "core/i18n/translation.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<LumtraVisualTableNode> table(LumtraVisualTablePlacement placement, int columns,
                                             LumtraVisualPaneTarget pane = LumtraVisualPaneTarget::mainPane())
{
    auto node = std::make_shared<LumtraVisualTableNode>();
    node->id = QStringLiteral("t");
    node->placement = placement;
    node->pane = pane;
    node->title = QStringLiteral("Board");
    LumtraVisualTableRow row;
    for (int c = 0; c < columns; ++c)
        row.cells.append(
            {QStringLiteral("Cell %1").arg(c), std::nullopt, std::nullopt, LumtraVisualTextAlign::start, c == 0});
    node->rows = {row};
    return node;
}

LumtraVisualScenePtr sceneOf(const QList<std::shared_ptr<LumtraVisualTableNode>> &tables)
{
    auto scene = std::make_shared<LumtraVisualScene>();
    LumtraVisualLayer layer;
    layer.id = QStringLiteral("tables");
    for (const auto &node : tables)
        layer.nodes.append(node);
    scene->layers.append(layer);
    return scene;
}

KLineList barsOf(const BacktestCandles &candles)
{
    KLineList bars;
    for (qsizetype i = 0; i < candles.timeline.size(); ++i) {
        bars.append({candles.opens.at(i).toDouble(), candles.highs.at(i).toDouble(), candles.lows.at(i).toDouble(),
                     candles.closes.at(i).toDouble(), 1.0, candles.timeline.at(i)});
    }
    return bars;
}

// An 1000 × 600 chart view with the given axis side and scene.
struct TableChart {
    TableChart(PriceAxisAlignment axis, LumtraVisualScenePtr scene, KLineList bars = {},
               const LumtraChartLocalizations *table = &LumtraChartEnLocalizations::instance(),
               const std::function<void(LumtraChartWidget::Config &)> &configure = {})
    {
        LumtraChartStyleOptions options;
        options.backgroundColor = 0xFF131722;
        options.gridColor = 0xFF2A2E39;
        options.priceAxisAlignment = axis;
        options.localizations = table;
        visuals.setScene(std::move(scene));
        LumtraChartWidget::Config c;
        c.candles = std::make_shared<ChartCandles>(bars.isEmpty() ? BacktestCandlesBars() : std::move(bars));
        c.style = std::make_shared<LumtraChartStyle>(options);
        c.visualController = &visuals;
        c.symbolName = QStringLiteral("ETHUSDT");
        c.intervalLabel = QStringLiteral("1m");
        if (configure)
            configure(c);
        chart = new LumtraChartWidget(controller, drawings, c, {}, fixture.window.get());
        chart->setGeometry(0, 0, 1000, 600);
        chart->show();
        UiFixtureWindow::flush();
    }
    ~TableChart() { delete chart; }

    static KLineList BacktestCandlesBars() { return barsOf(BacktestCandles(300)); }
    LumtraVisualTableOverlay *overlay() const { return chart->findChild<LumtraVisualTableOverlay *>(); }

    UiFixtureWindow fixture{QSize(1000, 600)};
    LumtraChartController controller;
    DrawingController drawings;
    LumtraVisualController visuals;
    LumtraChartWidget *chart = nullptr;
};

} // namespace

TEST(LumtraVisualTableOverlay, WidthFollowsColumnsAndTheChartContent)
{
    const struct {
        int columns;
        double contentWidth;
        double width;
    } cases[] = {{3, 1000, 324}, {1, 1000, 180}, {10, 500, 410}, {10, 200, 220}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(LumtraVisualTableOverlay::resolveMaxTableWidth(*table(LumtraVisualTablePlacement::topLeft,
                                                                               c.columns),
                                                                        c.contentWidth),
                         c.width);
    LumtraVisualTableNode empty;
    EXPECT_DOUBLE_EQ(LumtraVisualTableOverlay::resolveMaxTableWidth(empty, 1000), 180);
}

TEST(LumtraVisualTableOverlay, PlacementsWithTheAxisOnEitherSide)
{
    for (const PriceAxisAlignment axis : {PriceAxisAlignment::right, PriceAxisAlignment::left}) {
        const bool right = axis == PriceAxisAlignment::right;
        SCOPED_TRACE(right ? "axis right" : "axis left");
        TableChart view(axis, sceneOf({table(LumtraVisualTablePlacement::topLeft, 1),
                                       table(LumtraVisualTablePlacement::topRight, 2),
                                       table(LumtraVisualTablePlacement::bottomLeft, 1),
                                       table(LumtraVisualTablePlacement::bottomRight, 1),
                                       table(LumtraVisualTablePlacement::paneHeaderEnd, 1)}));
        LumtraVisualTableOverlay *overlay = view.overlay();
        ASSERT_NE(overlay, nullptr);
        const LumtraVisualTableOverlay::Frame &frame = overlay->frame();
        const double axisWidth = right ? frame.rightInset : frame.leftInset;
        EXPECT_GT(axisWidth, 0);
        EXPECT_EQ(right ? frame.leftInset : frame.rightInset, 0);
        const double bottomInset = std::max(0.0, 600 - frame.mapper->chartContentHeight());
        const QList<QRectF> rects = overlay->tableRects();
        ASSERT_EQ(rects.size(), 5);
        EXPECT_DOUBLE_EQ(rects[0].left(), frame.leftInset + 10);
        EXPECT_DOUBLE_EQ(rects[0].top(), frame.topInset + 10);
        EXPECT_DOUBLE_EQ(rects[1].right(), 1000 - frame.rightInset - 10);
        EXPECT_DOUBLE_EQ(rects[1].width(), 216);
        EXPECT_DOUBLE_EQ(rects[2].bottom(), 600 - bottomInset - 10);
        EXPECT_DOUBLE_EQ(rects[3].right(), 1000 - frame.rightInset - 10);
        // A main-pane table asking for a pane header falls back to top-left.
        EXPECT_EQ(rects[4].topLeft(), rects[0].topLeft());
    }
}

TEST(LumtraVisualTableOverlay, PressesOnATableReachTheChart)
{
    TableChart view(PriceAxisAlignment::right, sceneOf({table(LumtraVisualTablePlacement::topLeft, 2)}));
    ASSERT_NE(view.overlay(), nullptr);
    const QPoint inside = view.overlay()->tableRects().first().center().toPoint();
    QWidget *target = view.chart->childAt(inside);
    EXPECT_NE(target, view.overlay());
    EXPECT_TRUE(view.overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Without tables the slot is emptied again.
    view.visuals.setScene(sceneOf({}));
    UiFixtureWindow::flush();
    EXPECT_EQ(view.overlay(), nullptr);
}

// Six-digit prices in label/value pairs, values right-aligned as the trend
// boards draw them: every value is drawn whole inside its own cell, or, when
// the chart is too narrow for the table, cut at its end, never its start.
TEST(LumtraVisualTableOverlay, SixDigitPricesAreDrawnWhole)
{
    const auto pricesTable = [](int pairs) {
        auto node = std::make_shared<LumtraVisualTableNode>();
        node->id = QStringLiteral("trend");
        node->placement = LumtraVisualTablePlacement::topRight;
        node->title = QStringLiteral("Trend");
        const QStringList values = {QStringLiteral("103,671.909401"), QStringLiteral("99,812.500000"),
                                    QStringLiteral("1,204,002.125")};
        for (const QString &value : values) {
            LumtraVisualTableRow row;
            for (int p = 0; p < pairs; ++p) {
                row.cells.append({QStringLiteral("EMA%1").arg(21 + p), std::nullopt, std::nullopt,
                                  LumtraVisualTextAlign::start, true});
                row.cells.append({value, std::nullopt, std::nullopt, LumtraVisualTextAlign::end, false});
            }
            node->rows.append(row);
        }
        return node;
    };
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/scene_tables");
    QDir().mkpath(dir);
    const struct {
        int pairs;
        int chartWidth;
        bool whole;
    } cases[] = {{1, 1000, true}, {3, 1000, true}, {5, 1000, true}, {5, 420, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairs << " pairs, " << c.chartWidth << " px");
        const auto node = pricesTable(c.pairs);
        QStringList typed;
        for (const LumtraVisualTableRow &row : node->rows) {
            for (const LumtraVisualTableCell &cell : row.cells)
                typed.append(cell.text);
        }
        TableChart view(PriceAxisAlignment::right, sceneOf({node}));
        view.chart->setGeometry(0, 0, c.chartWidth, 600);
        UiFixtureWindow::flush();
        LumtraVisualTableOverlay *overlay = view.overlay();
        ASSERT_NE(overlay, nullptr);
        const QRectF tableRect = overlay->tableRects().value(0);
        const QList<LumtraVisualTableOverlay::CellText> cells = overlay->cellTexts();
        ASSERT_EQ(cells.size(), 3 * 2 * c.pairs);
        EXPECT_LE(tableRect.right(), c.chartWidth);
        EXPECT_GE(tableRect.left(), 0);
        bool allWhole = true;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const LumtraVisualTableOverlay::CellText &cell = cells.at(i);
            EXPECT_TRUE(tableRect.contains(cell.box)) << typed.at(i).toStdString();
            EXPECT_LE(QFontMetricsF(cell.font).horizontalAdvance(cell.text), cell.box.width())
                << typed.at(i).toStdString();
            if (i % (2 * c.pairs))
                EXPECT_LE(cells.at(i - 1).box.right(), cell.box.left()) << "cells of a row overlap";
            if (cell.text != typed.at(i)) {
                allWhole = false;
                // Cut at its end: what is left of the value is its beginning.
                QString kept = cell.text;
                while (kept.endsWith(QChar(0x2026)) || kept.endsWith(QLatin1Char('.')))
                    kept.chop(1);
                EXPECT_TRUE(typed.at(i).startsWith(kept)) << cell.text.toStdString();
            }
        }
        EXPECT_EQ(allWhole, c.whole);
        const QString path = dir + QStringLiteral("/six_digit_prices_%1_%2.png").arg(c.pairs).arg(c.chartWidth);
        EXPECT_TRUE(view.fixture.window->grab().save(path)) << path.toStdString();
    }
}

// A home tile's chart at 1280x800 (466 × 210) with the quick-trade pad open,
// a mount badge at the top right, the tile's MA line (its header under the
// legend) and volume pane, and a six-row board at each corner: the board lies
// in the plot, above the time axis and clear of the pad, the legend, the
// badge and every indicator header, and shows every row: where its own side
// has no room it stands beside the pad, never over the axis or cut at the
// tile's edge.
TEST(LumtraVisualTableOverlay, ASixRowBoardOnAHomeTileStaysInThePlotClearOfThePad)
{
    const QStringList names = {QStringLiteral("EMA21"), QStringLiteral("EMA55"), QStringLiteral("RSI"),
                               QStringLiteral("ATR"),   QStringLiteral("Bias"),  QStringLiteral("ADX")};
    const auto board = [&names](LumtraVisualTablePlacement placement) {
        auto node = std::make_shared<LumtraVisualTableNode>();
        node->id = QStringLiteral("trend");
        node->placement = placement;
        node->title = QStringLiteral("Trend");
        for (const QString &name : names) {
            LumtraVisualTableRow row;
            row.cells.append({name, std::nullopt, std::nullopt, LumtraVisualTextAlign::start, true});
            row.cells.append(
                {QStringLiteral("103,671.90"), std::nullopt, std::nullopt, LumtraVisualTextAlign::end, false});
            node->rows.append(row);
        }
        return node;
    };
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/scene_tables");
    QDir().mkpath(dir);
    const struct {
        LumtraVisualTablePlacement placement;
        const char *name;
        bool pad;
        QStringList indicators;
    } cases[] = {{LumtraVisualTablePlacement::topLeft, "top_left", true, {}},
                 {LumtraVisualTablePlacement::topRight, "top_right", true, {}},
                 {LumtraVisualTablePlacement::bottomLeft, "bottom_left", true, {}},
                 {LumtraVisualTablePlacement::bottomRight, "bottom_right", true, {}},
                 {LumtraVisualTablePlacement::topRight, "top_right_pad_closed", false, {}},
                 {LumtraVisualTablePlacement::bottomLeft, "bottom_left_pad_closed", false, {}},
                 // The MA header and the volume pane's below the open pad
                 // leave no room on the board's side: it stands beside the
                 // pad, tighter and only as wide as its cells.
                 {LumtraVisualTablePlacement::topLeft, "top_left_ma", true, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::topRight, "top_right_ma", true, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::bottomLeft, "bottom_left_ma", true, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::bottomRight, "bottom_right_ma", true, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::topRight, "top_right_ma_pad_closed", false, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::topLeft, "top_left_ma_pad_closed", false, {"MA", "VOL"}},
                 {LumtraVisualTablePlacement::topRight, "top_right_ma_only", true, {"MA"}},
                 {LumtraVisualTablePlacement::bottomRight, "bottom_right_ma_only", true, {"MA"}},
                 {LumtraVisualTablePlacement::topLeft, "top_left_ma_only_pad_closed", false, {"MA"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *badge = new QLabel(QStringLiteral("Paper · Trend"));
        badge->setStyleSheet(QStringLiteral("color:white;background:#1E293B;padding:2px 6px;"));
        TableChart view(PriceAxisAlignment::right, sceneOf({board(c.placement)}), {},
                        &LumtraChartEnLocalizations::instance(), [badge, &c](LumtraChartWidget::Config &config) {
                            config.showQuickTrade = c.pad;
                            config.quickBuyPrice = 103671.9;
                            config.quickSellPrice = 103671.8;
                            config.topRightOverlay = badge;
                            for (const QString &key : c.indicators)
                                config.indicatorRenderers.append(IndicatorFactory::createIndicator(key).renderer);
                        });
        view.chart->setGeometry(0, 0, 466, 210);
        UiFixtureWindow::flush();
        LumtraVisualTableOverlay *overlay = view.overlay();
        ASSERT_NE(overlay, nullptr);
        QuickTradePanel *pad = view.chart->topBar()->panel();
        ASSERT_EQ(pad && pad->isVisible(), c.pad);
        ASSERT_TRUE(badge->isVisible());

        const LumtraVisualTableOverlay::Frame &frame = overlay->frame();
        const QRectF plot(frame.leftInset, 0, 466 - frame.leftInset - frame.rightInset,
                          frame.mapper->chartContentHeight());
        ASSERT_LT(plot.bottom(), 210) << "the time axis lies below the plot";
        const QRectF table = overlay->tableRects().value(0);
        EXPECT_TRUE(plot.contains(table))
            << "table " << table.top() << ".." << table.bottom() << " in plot " << plot.top() << ".." << plot.bottom();
        QList<QRectF> shown = {QRectF(badge->mapTo(view.chart, QPoint(0, 0)), badge->size()),
                               view.chart->topBar()->legendRect().translated(view.chart->topBar()->pos())};
        if (pad)
            shown << QRectF(pad->mapTo(view.chart, QPoint(0, 0)), pad->size());
        for (const QRectF &part : shown)
            EXPECT_FALSE(table.intersects(part)) << "under the top bar at " << part.left() << "," << part.top();
        // The overlay comes with the first indicator.
        const IndicatorOverlay *indicators = view.chart->indicatorOverlay();
        const QList<QRectF> headers = indicators ? indicators->headerRects() : QList<QRectF>();
        EXPECT_EQ(headers.size(), c.indicators.size()) << "a header of each indicator shows";
        for (const QRectF &header : headers) {
            const QRectF onChart = header.translated(indicators->pos());
            EXPECT_FALSE(table.intersects(onChart))
                << "over an indicator header at " << onChart.left() << "," << onChart.top() << " " << onChart.width()
                << "x" << onChart.height();
        }

        const QList<LumtraVisualTableOverlay::CellText> cells = overlay->cellTexts();
        const qsizetype rows = cells.size() / 2;
        EXPECT_EQ(rows, names.size()) << "every row shows";
        for (qsizetype i = 0; i < cells.size(); ++i) {
            EXPECT_TRUE(table.contains(cells.at(i).box)) << cells.at(i).text.toStdString();
            EXPECT_EQ(cells.at(i).text, i % 2 ? QStringLiteral("103,671.90") : names.at(i / 2));
        }
        EXPECT_EQ(overlay->titleTexts(), QStringList{QStringLiteral("Trend")});
        const QString path = dir + QStringLiteral("/home_tile_%1.png").arg(QLatin1String(c.name));
        EXPECT_TRUE(view.chart->grab().save(path)) << path.toStdString();
    }
}

TEST(LumtraVisualTableOverlay, PicturesOfATemplateBacktestInBothLanguages)
{
    const BacktestCandles candles(300);
    const BlueprintTemplate *range = nullptr;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        if (builtIn.id == u"tpl_range_oscillation_trading")
            range = &builtIn;
    }
    ASSERT_NE(range, nullptr);
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/scene_tables");
    QDir().mkpath(dir);
    const std::pair<const char *, const LumtraChartLocalizations *> languages[] =
        {{"en_US", &LumtraChartEnLocalizations::instance()}, {"zh_CN", &LumtraChartZhCnLocalizations::instance()}};
    for (const auto &[locale, table] : languages) {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QLatin1String(locale));
        BlueprintBacktestReplayRequest request;
        request.compiled = *BlueprintCompilerService().compile(range->build()).compiled;
        request.runtimeSeed = candles.runtimeSeed();
        request.timeline = candles.timeline;
        request.replayBars = candles.timeline.size();
        const BlueprintBacktestReplayResponse response = testing_support::runTask(
            BlueprintBacktestReplay::run(request));
        const QCborMap scene = response.finalRuntimeState.value(QStringLiteral("chart.visual.scene")).toMap();
        const KLineList bars = barsOf(candles);
        const SceneBuildResult converted = BackTestChartVisualSceneBuilder::build(scene.toVariantMap(), bars);
        ASSERT_TRUE(converted.ok()) << converted.error.toStdString();
        TableChart view(PriceAxisAlignment::right, converted.scene, bars, table);
        ASSERT_NE(view.overlay(), nullptr);
        const QString path = dir + QStringLiteral("/range_template_%1.png").arg(QLatin1String(locale));
        EXPECT_TRUE(view.fixture.window->grab().save(path)) << path.toStdString();
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}
