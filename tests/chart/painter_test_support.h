#pragma once

#include "tests/chart/chart_test_support.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_painter.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cmath>

// A text painter with fixed metrics that paints each text as a solid box in
// its colour: label positions become pixel-exact and fonts do not matter.
class BoxTextPainter : public ChartTextPainter {
public:
    static constexpr double kCharWidth = 6;

    struct Drawn {
        QString text;
        QRectF rect;
        ChartTextStyle style;
    };

    QSizeF measure(const QString &text, const ChartTextStyle &style) override
    {
        const QStringList lines = text.split(u'\n');
        qsizetype longest = 0;
        for (const QString &line : lines)
            longest = std::max(longest, line.size());
        return QSizeF(kCharWidth * double(longest), (style.fontSize + 2) * double(lines.size()));
    }
    void draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style) override
    {
        const QRectF rect(topLeft, measure(text, style));
        drawn.append({text, painter.transform().mapRect(rect), style});
        if (!style.outline)
            painter.fillRect(rect, QColor::fromRgba(style.color));
    }

    const Drawn *find(const QString &text) const
    {
        for (const Drawn &entry : drawn)
            if (entry.text == text)
                return &entry;
        return nullptr;
    }

    QList<Drawn> drawn;
};

// One chart with everything a painter needs; all bars visible by default.
struct PainterHarness {
    LumtraChartController controller;
    KLineList bars;
    std::shared_ptr<LumtraChartStyle> style = std::make_shared<LumtraChartStyle>();
    LumtraVisualController visuals;
    QList<IndicatorInstancePtr> indicators;
    QList<LumtraTradeLinePtr> tradeLines;
    TradeLineDrag drag;
    std::shared_ptr<BoxTextPainter> text = std::make_shared<BoxTextPainter>();
    ChartCrosshairSnapshotSlot snapshot = std::make_shared<std::optional<ChartCrosshairSnapshot>>();
    QSizeF size{800, 400};
    double currentPrice = 0;
    int repaintTrigger = 0;

    void useStyle(LumtraChartStyleOptions options) { style = std::make_shared<LumtraChartStyle>(std::move(options)); }

    std::shared_ptr<ChartCoordinateMapper> mapper() const
    {
        return std::make_shared<ChartCoordinateMapper>(size, controller, bars, indicators,
                                                       QList<std::shared_ptr<IndicatorRenderer>>{}, std::nullopt,
                                                       *style, visuals);
    }

    ChartPainterInputs inputs(bool drawMain = true, bool crosshairLayer = false)
    {
        ChartPainterInputs in;
        in.controller = &controller;
        in.bars = &bars;
        in.isCrosshairLayer = crosshairLayer;
        in.indicators = indicators;
        in.chartWidth = size.width();
        in.chartHeight = size.height();
        in.currentPrice = currentPrice;
        in.mapper = mapper();
        in.repaint = &repaintTrigger;
        in.style = style.get();
        in.tradeLines = tradeLines;
        in.visualController = &visuals;
        in.drag = drag;
        in.drawMain = drawMain;
        in.crosshairSnapshot = snapshot;
        in.textPainter = text;
        in.markKeepOut = [keepOut = markKeepOut] { return keepOut; };
        return in;
    }

    // Under a clip (a live tick's repaint) when one is given.
    QImage paint(bool drawMain = true, bool crosshairLayer = false, const QRegion &clip = {})
    {
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        if (!clip.isEmpty())
            painter.setClipRegion(clip);
        ChartPainter chart(inputs(drawMain, crosshairLayer));
        chart.paint(painter, size);
        return image;
    }

    QList<QRectF> markKeepOut;

    double x(double index) const { return (index - controller.scrollOffset() + 0.5) * controller.barWidth(); }
    double y(double price) const { return mapper()->priceToScreenY(price); }
};

// Candles with the given (open, close) pairs; highs and lows one above and below.
inline KLineList makeCandles(const QList<std::pair<double, double>> &openClose, double volume = 10)
{
    KLineList bars;
    for (qsizetype i = 0; i < openClose.size(); ++i) {
        const auto [open, close] = openClose.at(i);
        bars.append({open, std::max(open, close) + 1, std::min(open, close) - 1, close, volume, i * 60'000});
    }
    return bars;
}

// Whether the pixel is close to the colour (each channel within tolerance).
inline bool near(QRgb actual, QRgb expected, int tolerance = 48)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
           && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

inline QRgb pixelAt(const QImage &image, double x, double y)
{
    return image.pixel(int(std::floor(x)), int(std::floor(y)));
}

inline bool isBackground(QRgb pixel)
{
    return qRed(pixel) < 8 && qGreen(pixel) < 8 && qBlue(pixel) < 8;
}

// A picture painted under a clip beside the whole picture, compared where the
// clip lets paint: how many pixels there differ, and how many of the whole
// picture's are not the background (so that a test sees something was drawn).
struct UnderClip {
    int differing = 0;
    int painted = 0;
};
inline UnderClip compareUnderClip(const QImage &whole, const QImage &clipped, const QRegion &clip)
{
    UnderClip result;
    for (const QRect &area : clip) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                result.differing += whole.pixel(x, y) != clipped.pixel(x, y);
                result.painted += !isBackground(whole.pixel(x, y));
            }
        }
    }
    return result;
}

// Whether some pixel within radius of (x, y) is close to the colour.
// Antialiased 1.5-px lines cover a pixel only in part: the default
// tolerance accepts three-quarter coverage.
inline bool anyNear(const QImage &image, double x, double y, QRgb color, int radius = 1, int tolerance = 90)
{
    const int cx = int(std::floor(x));
    const int cy = int(std::floor(y));
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(cx + dx, cy + dy);
            if (image.rect().contains(p) && near(image.pixel(p), color, tolerance))
                return true;
        }
    return false;
}
