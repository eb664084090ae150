#pragma once

#include "chart/src/kline_style/chart_style.h"
#include "chart/src/kline_style/lumtra_time_format.h"

#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LumtraChartLocalizations;
class LumtraTimeLabelContext;

using LumtraTimeFormatter = std::function<QString(qint64 timestampMs)>;
using LumtraTimeLabelFormatter = std::function<QString(const LumtraTimeLabelContext &)>;

// Construction arguments of LumtraChartStyle; every one optional.
struct LumtraChartStyleOptions {
    QRgb baseColor = 0xFFFF5714;
    QRgb backgroundColor = 0x00000000;
    QRgb upColor = 0xFF34CE81;
    QRgb downColor = 0xFFE02D2D;
    QRgb gridColor = 0xFF5F5C5C;
    QRgb axisTextColor = 0x6AFFFFFF;
    QRgb entryTradeLineColor = 0xFF38BDF8;
    QRgb takeProfitTradeLineColor = 0xFF22C55E;
    QRgb stopLossTradeLineColor = 0xFFEF4444;
    QRgb limitOrderTradeLineColor = 0xFFF59E0B;
    bool showPriceAxis = true;
    PriceAxisAlignment priceAxisAlignment = PriceAxisAlignment::right;
    double priceAxisWidth = 60;
    int pricePrecision = 2;
    bool showTimeAxis = true;
    ChartStyle chartStyle = ChartStyle::candles;
    // Empty: the default formatter (local HH:mm).
    LumtraTimeFormatter timeFormatter;
    LumtraTimeLabelFormatter timeAxisLabelFormatter;
    LumtraTimeLabelFormatter crosshairTimeFormatter;
    bool showGrid = true;
    bool showCurrentPrice = true;
    // Null: the English table. Tables live as long as the process.
    const LumtraChartLocalizations *localizations = nullptr;
};

// The appearance, formats and texts of a chart. Shared by reference and
// compared by identity: a changed style is a new instance, except for
// priceAxisWidth, which the chart view widens in place.
class LumtraChartStyle {
public:
    explicit LumtraChartStyle(LumtraChartStyleOptions options = {});

    QRgb baseColor() const { return m_options.baseColor; }
    QRgb backgroundColor() const { return m_options.backgroundColor; }
    QRgb upColor() const { return m_options.upColor; }
    QRgb downColor() const { return m_options.downColor; }
    QRgb gridColor() const { return m_options.gridColor; }
    QRgb axisTextColor() const { return m_options.axisTextColor; }
    QRgb entryTradeLineColor() const { return m_options.entryTradeLineColor; }
    QRgb takeProfitTradeLineColor() const { return m_options.takeProfitTradeLineColor; }
    QRgb stopLossTradeLineColor() const { return m_options.stopLossTradeLineColor; }
    QRgb limitOrderTradeLineColor() const { return m_options.limitOrderTradeLineColor; }
    // A text or line colour chosen for the dark chart as it must show on
    // this style's background: unchanged on a dark one, darkened to a 4.5:1
    // contrast on a light one.
    QRgb readable(QRgb darkChartColor) const;
    bool showPriceAxis() const { return m_options.showPriceAxis; }
    PriceAxisAlignment priceAxisAlignment() const { return m_options.priceAxisAlignment; }
    double priceAxisWidth() const { return m_options.priceAxisWidth; }
    void setPriceAxisWidth(double width) { m_options.priceAxisWidth = width; }
    int pricePrecision() const { return m_options.pricePrecision; }
    bool showTimeAxis() const { return m_options.showTimeAxis; }
    ChartStyle chartStyle() const { return m_options.chartStyle; }
    const LumtraTimeFormatter &timeFormatter() const { return m_timeFormatter; }
    bool hasDefaultTimeFormatter() const { return !m_options.timeFormatter; }
    const LumtraTimeLabelFormatter &timeAxisLabelFormatter() const { return m_options.timeAxisLabelFormatter; }
    const LumtraTimeLabelFormatter &crosshairTimeFormatter() const { return m_options.crosshairTimeFormatter; }
    bool showGrid() const { return m_options.showGrid; }
    bool showCurrentPrice() const { return m_options.showCurrentPrice; }
    const LumtraChartLocalizations &localizations() const { return *m_options.localizations; }
    // Carried for the application; no chart operation reads its patterns.
    const LumtraTimeFormat &timeFormat() const { return m_timeFormat; }

    // A new style equal to this one (with the current axis width) except
    // for the arguments given.
    std::shared_ptr<LumtraChartStyle> copyWith(std::optional<ChartStyle> chartStyle = std::nullopt,
                                               std::optional<bool> showGrid = std::nullopt) const;

    // With fixedPrecision exactly precision decimals, else at least that
    // many; precision defaults to pricePrecision.
    QString formatPrice(double value, std::optional<int> precision = std::nullopt, bool fixedPrecision = false) const;
    QString formatTimeAxisLabel(const LumtraTimeLabelContext &context) const;
    QString formatCrosshairTimeLabel(const LumtraTimeLabelContext &context) const;
    // Short label of a candle field key ("open" ... "volume"); other keys unchanged.
    QString translatedLabel(const QString &key) const;
    // Name of a price source key; anything but open, high and low is close.
    QString priceSourceLabel(const QString &key) const;

private:
    LumtraChartStyleOptions m_options;
    LumtraTimeFormatter m_timeFormatter;
    LumtraTimeFormat m_timeFormat;
};
