// A home tile's chart with everything a tile lays over its plot at once: the
// OHLC legend, the open quick-trade pad, a mount's badge, the MA legend and
// the volume pane's header, a strategy's six-row board, a position's and an
// order's line labels and the high and low prices. Measured as drawn, at the
// tiles' sizes of a 1280×800 and a 1600×1000 window and in both languages, no
// two of them cover each other, wherever the lines and the high stand, and
// the board shows as many of its rows, whole, as the room left holds.
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/lumtra_visual_scene.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/lumtra_visual_table_overlay.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The chart's painted texts with where they landed.
class DrawnTexts : public ChartTextPainter {
public:
    QList<std::pair<QString, QRectF>> drawn;

    void draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style) override
    {
        drawn.append({text, painter.transform().mapRect(QRectF(topLeft, measure(text, style)))});
        ChartTextPainter::draw(painter, topLeft, text, style);
    }
};

// 400 one-minute candles waving around 65,000 in whole cents.
KLineList waves()
{
    KLineList candles;
    for (int i = 0; i < 400; ++i) {
        const double open = std::round((65000 + 300 * std::sin(i / 40.0)) * 100) / 100;
        const double close = std::round((open + 40 * std::sin(i / 3.0)) * 100) / 100;
        candles.append({open, std::max(open, close) + 25, std::min(open, close) - 25, close, 10.0 + (i % 7) * 3,
                        1'700'000'000'000 + i * 60'000LL});
    }
    return candles;
}

LumtraTradeLinePtr line(LumtraTradeLineType type, double price, QRgb color)
{
    LumtraTradeLine::Fields fields;
    fields.type = type;
    fields.color = color;
    fields.strokeStyle = type == LumtraTradeLineType::entry ? LumtraTradeLineStrokeStyle::solid
                                                            : LumtraTradeLineStrokeStyle::dashed;
    fields.price = price;
    fields.groupKey = QStringLiteral("btc");
    fields.draggable = type != LumtraTradeLineType::entry;
    return std::make_shared<const LumtraTradeLine>(fields);
}

const QLatin1String kBoardNames[] = {QLatin1String("EMA21"), QLatin1String("EMA55"), QLatin1String("RSI"),
                                     QLatin1String("ATR"),   QLatin1String("Bias"),  QLatin1String("ADX")};

// A trend board of six label and six-digit value rows, docked top right.
LumtraVisualScenePtr trendBoard()
{
    auto node = std::make_shared<LumtraVisualTableNode>();
    node->id = QStringLiteral("trend");
    node->placement = LumtraVisualTablePlacement::topRight;
    node->title = QStringLiteral("Trend");
    for (const QLatin1String name : kBoardNames) {
        LumtraVisualTableRow row;
        row.cells.append({name, std::nullopt, std::nullopt, LumtraVisualTextAlign::start, true});
        row.cells.append({QStringLiteral("65,012.34"), std::nullopt, std::nullopt, LumtraVisualTextAlign::end, false});
        node->rows.append(row);
    }
    auto scene = std::make_shared<LumtraVisualScene>();
    LumtraVisualLayer layer;
    layer.id = QStringLiteral("board");
    layer.nodes.append(node);
    scene->layers.append(layer);
    return scene;
}

QRectF onChart(const QWidget *widget, const QWidget *chart)
{
    return QRectF(QRect(widget->mapTo(chart, QPoint(0, 0)), widget->size()));
}

} // namespace

TEST(HomeTileOverlays, NothingATileShowsOverItsPlotIsDrawnOverAnother)
{
    const std::pair<const char *, const LumtraChartLocalizations *> languages[] =
        {{"en_US", &LumtraChartEnLocalizations::instance()}, {"zh_CN", &LumtraChartZhCnLocalizations::instance()}};
    // The rows the board shows beside the pad, the line labels and the
    // legends, with the position's line along the MA legend, under the pad,
    // mid-plot and low: on the smallest tile two lines of two groups, fewer
    // where a line along the legend sends its values to a second row.
    const struct {
        QSize size;
        qsizetype rows[4];
    } tiles[] = {{{466, 210}, {2, 4, 4, 3}}, {{626, 310}, {6, 6, 6, 6}}};
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/home_tile_overlays");
    QDir().mkpath(dir);
    for (const auto &[locale, texts] : languages) {
        for (const auto &[tile, shownRows] : tiles) {
            SCOPED_TRACE(testing::Message() << locale << " " << tile.width() << "x" << tile.height());
            UiFixtureWindow fixture(tile);
            LumtraChartController controller;
            DrawingController drawings;
            LumtraVisualController visuals;
            visuals.setScene(trendBoard());
            auto drawn = std::make_shared<DrawnTexts>();
            LumtraChartStyleOptions options;
            options.backgroundColor = 0xFF131722;
            options.localizations = texts;
            LumtraChartWidget::Config c;
            c.candles = std::make_shared<ChartCandles>(waves());
            c.currentPrice = 65000;
            c.style = std::make_shared<LumtraChartStyle>(options);
            c.visualController = &visuals;
            c.symbolName = QStringLiteral("BTCUSDT");
            c.isFutures = true;
            c.intervalLabel = QStringLiteral("M15");
            c.showQuickTrade = true;
            c.quickBuyPrice = 65000.5;
            c.quickSellPrice = 64999.5;
            auto *badge = new QLabel(QStringLiteral("Paper · Trend"));
            badge->setStyleSheet(QStringLiteral("color:white;background:#1E293B;padding:2px 6px;"));
            c.topRightOverlay = badge;
            for (const char *key : {"MA", "VOL"})
                c.indicatorRenderers.append(IndicatorFactory::createIndicator(QString::fromLatin1(key)).renderer);
            LumtraChartWidget::Services services;
            services.textPainter = drawn;
            auto *chart = new LumtraChartWidget(controller, drawings, c, std::move(services), fixture.window.get());
            chart->setGeometry(QRect(QPoint(0, 0), tile));
            chart->show();
            UiFixtureWindow::flush();
            ASSERT_TRUE(chart->indicatorOverlay());
            QuickTradePanel *pad = chart->topBar()->panel();
            ASSERT_TRUE(pad && pad->isVisible());

            // The legends' names and values before any line crosses them.
            const qsizetype legendTexts = chart->indicatorOverlay()->textRects().size();
            const QRectF main = chart->mapper()->mainRect();
            const QList<QRectF> headers = chart->indicatorOverlay()->headerRects();
            ASSERT_FALSE(headers.isEmpty());
            const QRectF maLegend = headers.first().translated(chart->indicatorOverlay()->pos());
            const QRectF padRect = onChart(pad, chart);
            // The position's line along the MA legend's row, under the pad,
            // by the board and low in the plot; the order's line apart from it.
            const double rows[] = {maLegend.center().y(), padRect.center().y(), main.top() + 0.45 * main.height(),
                                   main.top() + 0.85 * main.height()};
            int step = 0;
            for (int position = 0; position < 4; ++position) {
                const double row = rows[position];
                const qsizetype boardRows = shownRows[position];
                for (const double at : {0.1, 0.35, 0.6}) {
                    SCOPED_TRACE(testing::Message() << "line at y " << row << ", high at " << at);
                    // A high and a low no axis step lands on, on bars under the pad, the board or the legend.
                    KLineList spiked = waves();
                    const qsizetype index = qsizetype(
                        std::lround(chart->mapper()->localToData(QPointF(main.left() + at * main.width(), 100)).index));
                    ASSERT_GE(index, 2);
                    ASSERT_LT(index, spiked.size() - 2);
                    spiked[index].high = 65987.65;
                    spiked[index - 2].low = 64012.35;
                    LumtraChartWidget::Config shown = c;
                    shown.candles = std::make_shared<ChartCandles>(spiked);
                    chart->setConfig(shown);
                    UiFixtureWindow::flush();
                    const auto priceAt = [&](double y) { return chart->mapper()->screenYToPrice(y); };
                    const double orderY = row < main.center().y() ? main.top() + 0.7 * main.height()
                                                                  : main.top() + 0.3 * main.height();
                    shown.tradeLines = {line(LumtraTradeLineType::entry, priceAt(row), 0xFF38BDF8),
                                        line(LumtraTradeLineType::limitOrder, priceAt(orderY), 0xFFF59E0B)};
                    drawn->drawn.clear();
                    chart->setConfig(shown);
                    UiFixtureWindow::flush();
                    const QImage picture = chart->grab().toImage();

                    // Each part as drawn, named by what it is.
                    QList<std::pair<QString, QRectF>> parts;
                    parts.append({QStringLiteral("OHLC legend"),
                                  chart->topBar()->legendRect().translated(chart->topBar()->pos())});
                    parts.append({QStringLiteral("pad"), onChart(pad, chart)});
                    parts.append({QStringLiteral("badge"), onChart(badge, chart)});
                    // Each legend's texts named by the header they stand in:
                    // the MA legend's and the volume pane's apart.
                    const IndicatorOverlay *legends = chart->indicatorOverlay();
                    const QList<QRectF> headerBoxes = legends->headerRects();
                    ASSERT_EQ(headerBoxes.size(), 2);
                    EXPECT_FALSE(headerBoxes.at(0).intersects(headerBoxes.at(1)))
                        << "MA legend over the volume header by "
                        << headerBoxes.at(0).intersected(headerBoxes.at(1)).height() << " px";
                    EXPECT_EQ(legends->textRects().size(), legendTexts) << "a legend value under a label shows nowhere";
                    for (const QRectF &text : legends->textRects()) {
                        const qsizetype header = std::ranges::find_if(headerBoxes,
                                                                      [&text](const QRectF &box) {
                                                                          return box.contains(text);
                                                                      })
                                                 - headerBoxes.begin();
                        ASSERT_LT(header, 2) << "a legend text outside its header";
                        parts.append({header == 0 ? QStringLiteral("MA legend") : QStringLiteral("volume header"),
                                      text.translated(legends->pos())});
                    }
                    const auto *tables = chart->findChild<LumtraVisualTableOverlay *>();
                    ASSERT_TRUE(tables);
                    ASSERT_EQ(tables->tableRects().size(), 1);
                    parts.append({QStringLiteral("table"), tables->tableRects().first().translated(tables->pos())});
                    // The first rows, each name and value whole inside its
                    // box; the others counted in the title.
                    const QList<LumtraVisualTableOverlay::CellText> cells = tables->cellTexts();
                    EXPECT_EQ(cells.size(), 2 * boardRows);
                    for (qsizetype i = 0; i < cells.size(); ++i) {
                        const LumtraVisualTableOverlay::CellText &cell = cells.at(i);
                        EXPECT_EQ(cell.text, i % 2 ? QStringLiteral("65,012.34") : kBoardNames[i / 2]);
                        EXPECT_LE(QFontMetricsF(cell.font).horizontalAdvance(cell.text), cell.box.width())
                            << cell.text.toStdString();
                    }
                    EXPECT_EQ(tables->titleTexts().value(0), boardRows < 6
                                                                 ? QStringLiteral("Trend  +%1").arg(6 - boardRows)
                                                                 : QStringLiteral("Trend"));
                    // Each line's label on its own line: the line runs through the box.
                    const double lineRows[] = {row, orderY};
                    for (int i = 0; i < 2; ++i) {
                        const auto *label = chart->findChild<QWidget *>(
                            QStringLiteral("trade-line-label-%1-preview").arg(i));
                        ASSERT_TRUE(label && label->isVisible()) << "line " << i << " is labelled";
                        const QRectF box = onChart(label, chart);
                        const double lineY = chart->mapper()->priceToScreenY(shown.tradeLines.at(i)->price());
                        EXPECT_NEAR(lineY, lineRows[i], 1);
                        EXPECT_TRUE(lineY > box.top() + 2 && lineY < box.bottom() - 2)
                            << "label " << i << " at " << box.top() << ".." << box.bottom() << " off its line at "
                            << lineY;
                        parts.append({QStringLiteral("line label %1").arg(i), box});
                    }
                    // Each price as the last paint drew it.
                    int marks = 0;
                    for (const char *price : {"65987.65", "64012.35"}) {
                        const auto mark = std::find_if(drawn->drawn.crbegin(), drawn->drawn.crend(),
                                                       [&](const auto &text) {
                                                           return QString(text.first).remove(u',')
                                                                  == QLatin1String(price);
                                                       });
                        if (mark != drawn->drawn.crend()) {
                            parts.append({QStringLiteral("price mark ") + QLatin1String(price), mark->second});
                            ++marks;
                        }
                    }
                    EXPECT_EQ(marks, 2) << "the high and the low are read";

                    for (qsizetype i = 0; i < parts.size(); ++i) {
                        EXPECT_TRUE(QRectF(chart->rect()).contains(parts[i].second))
                            << parts[i].first.toStdString() << " cut by the tile's edge";
                        for (qsizetype j = i + 1; j < parts.size(); ++j) {
                            // A legend's own texts are its row's to lay out.
                            if (parts[i].first == parts[j].first)
                                continue;
                            const QRectF &a = parts[i].second;
                            const QRectF &b = parts[j].second;
                            EXPECT_FALSE(a.intersects(b))
                                << parts[i].first.toStdString() << " (" << a.x() << "," << a.y() << " " << a.width()
                                << "x" << a.height() << ") over " << parts[j].first.toStdString() << " (" << b.x()
                                << "," << b.y() << " " << b.width() << "x" << b.height() << ")";
                        }
                    }
                    picture.save(QStringLiteral("%1/%2_%3x%4_%5.png")
                                     .arg(dir, QLatin1String(locale))
                                     .arg(tile.width())
                                     .arg(tile.height())
                                     .arg(++step, 2, 10, QLatin1Char('0')));
                }
            }
            delete chart;
        }
    }
}
