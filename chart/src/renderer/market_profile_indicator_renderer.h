#pragma once

#include "chart/src/renderer/indicator_renderer.h"
#include "chart/src/renderer/price_profile_pane.h"

#include <memory>

enum class MarketProfileTpoStyle { letters, blocks };
using MarketProfileHeightMode = PriceProfileHeightMode;

// One time-price opportunity: one period of the visible bars.
struct MarketProfileCell {
    int periodIndex = 0;
    QChar letter;
    bool isUp = true;
};

struct MarketProfileBin {
    double low = 0;
    double high = 0;
    QList<std::shared_ptr<const MarketProfileCell>> cells; // period order
};

struct MarketProfileSnapshot {
    QList<MarketProfileBin> bins; // ascending price
    int valueAreaLowIndex = 0;
    int valueAreaHighIndex = 0;
};

using MarketProfileColors = PriceProfileColors;

// Time-price opportunity profile of the visible bars: consecutive periods
// mark the price rows their range touches, drawn as lettered squares or
// coloured blocks from one side of the price pane. Keeps no cache.
class MarketProfileRenderer : public IndicatorRenderer {
public:
    explicit MarketProfileRenderer(MarketProfileColors colors = {});

    QString className() const override { return QStringLiteral("MarketProfileRenderer"); }

    // Fill colour of the period's letter, by period index modulo 26.
    static QRgb letterColor(int periodIndex);

    int rows = 32;
    int periodSize = 1;
    double valueAreaPercent = 0.70;
    double maxWidthRatio = 0.32;
    double cellSize = 12;
    double opacity = 0.88;
    MarketProfileTpoStyle tpoStyle = MarketProfileTpoStyle::letters;
    MarketProfileHeightMode heightMode = MarketProfileHeightMode::fullChart;
    bool showValueArea = false;
    bool splitBullBear = true;
    bool alignRight = true;
    QRgb upColor;
    QRgb downColor;
    QRgb cellColor = 0xFFCBD5E1;
    QRgb valueAreaColor = 0x1F818CF8;

    std::optional<MarketProfileSnapshot> buildProfile(std::span<const KLineEntity> bars) const;
    double profileWidth(double rectWidth) const;

    struct BinLayout {
        QList<std::shared_ptr<const MarketProfileCell>> cells;
        double centerY = 0;
        double startX = 0;
        double cellSize = 0;
        double gap = 0.5;
    };
    using PriceToY = PriceProfilePane::PriceToY;
    QList<BinLayout> buildBinLayouts(const MarketProfileSnapshot &snapshot, const QRectF &rect,
                                     const PriceToY &yForPrice, double anchorX, double width) const;

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;

private:
    void drawBlockCells(QPainter &painter, const QList<BinLayout> &layouts) const;
    void drawLetterCells(QPainter &painter, const QList<BinLayout> &layouts) const;
};
