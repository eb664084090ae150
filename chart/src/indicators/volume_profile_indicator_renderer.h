#pragma once

#include "chart/src/indicators/price_profile_indicator_renderer.h"

enum class VolumeProfileGraphStyle { bars, area, barsAndArea };
using VolumeProfileHeightMode = PriceProfileHeightMode;

// One price row of the profile.
struct VolumeProfileBin {
    double low = 0;
    double high = 0;
    double volume = 0;
    double upVolume = 0;
    double downVolume = 0;
};

struct VolumeProfileSnapshot {
    QList<VolumeProfileBin> bins; // ascending price
    int valueAreaLowIndex = 0;
    int valueAreaHighIndex = 0;
    double maxVolume = 0;
};

using VolumeProfileColors = PriceProfileColors;

// Visible-range volume profile: the volume of the bars on screen summed into
// price rows, drawn as horizontal bars from one side of the price pane.
// Keeps no cache; everything comes from the bars handed to draw.
class VolumeProfileRenderer : public PriceProfileRenderer {
public:
    explicit VolumeProfileRenderer(VolumeProfileColors colors = {});

    QString className() const override { return QStringLiteral("VolumeProfileRenderer"); }

    double barHeightRatio = 0.72;
    VolumeProfileGraphStyle graphStyle = VolumeProfileGraphStyle::bars;
    QRgb areaColor = 0xFF38BDF8;

    std::optional<VolumeProfileSnapshot> buildProfile(std::span<const KLineEntity> bars) const;
    // Width of the profile in a pane of that width.
    double profileWidth(double rectWidth) const;

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;

private:
    struct BinLayout {
        VolumeProfileBin bin;
        QRectF rect;
        double length = 0;
        QPointF tip;
    };

    QList<BinLayout> buildBinLayouts(const VolumeProfileSnapshot &snapshot, const QRectF &rect,
                                     const PriceToY &yForPrice, double anchorX, double width) const;
    void drawArea(QPainter &painter, const QList<BinLayout> &layouts, double anchorX) const;
    void drawBars(QPainter &painter, const QList<BinLayout> &layouts) const;
};
