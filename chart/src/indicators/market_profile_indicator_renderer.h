#pragma once

#include "chart/src/indicators/price_profile_indicator_renderer.h"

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
    QList<MarketProfileCell> cells; // period order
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
class MarketProfileRenderer : public PriceProfileRenderer {
public:
    explicit MarketProfileRenderer(MarketProfileColors colors = {});

    QString className() const override { return QStringLiteral("MarketProfileRenderer"); }

    // Fill colour of the period's letter, by period index modulo 26.
    static QRgb letterColor(int periodIndex);

    int periodSize = 1;
    double cellSize = 12;
    MarketProfileTpoStyle tpoStyle = MarketProfileTpoStyle::letters;
    QRgb cellColor = 0xFFCBD5E1;

    std::optional<MarketProfileSnapshot> buildProfile(std::span<const KLineEntity> bars) const;
    double profileWidth(double rectWidth) const;

    struct BinLayout {
        QList<MarketProfileCell> cells;
        double centerY = 0;
        double startX = 0;
        double cellSize = 0;
        double gap = 0.5;
    };
    QList<BinLayout> buildBinLayouts(const MarketProfileSnapshot &snapshot, const QRectF &rect,
                                     const PriceToY &yForPrice, double anchorX, double width) const;

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;

private:
    void drawBlockCells(QPainter &painter, const QList<BinLayout> &layouts) const;
    void drawLetterCells(QPainter &painter, const QList<BinLayout> &layouts) const;
};
