#pragma once

#include "core/storage/chart_setting_types.h"
#include "core/storage/config_toml.h"

#include <QVariantMap>

// The display settings shared by every chart; the table "chart" of
// config.toml. Deliberately without equality: assigning a fresh copy to
// ConfigService::chartSettings always notifies, so charts rebuild their style.
struct AppChartSettings {
    ChartStyle chartStyle = ChartStyle::hollowCandles;
    ChartPointerMode pointerMode = ChartPointerMode::crosshair;
    bool showGrid = true;
    bool showCurrentPrice = true;
    bool showTradeLines = false;
    bool showOhlc = true;
    bool showPriceAxis = true;
    PriceAxisAlignment priceAxisAlignment = PriceAxisAlignment::right;
    int pricePrecision = 2;
    bool showTimeAxis = true;
    quint32 baseColor = 0xFFFF5714;
    quint32 backgroundColor = 0x00000000;
    quint32 upColor = 0xFF34CE81;
    quint32 downColor = 0xFFE02D2D;
    quint32 gridColor = 0xFF5F5C5C;
    quint32 axisTextColor = 0x6AFFFFFF;
    quint32 entryTradeLineColor = 0xFF38BDF8;
    quint32 takeProfitTradeLineColor = 0xFF22C55E;
    quint32 stopLossTradeLineColor = 0xFFEF4444;
    quint32 limitOrderTradeLineColor = 0xFFF59E0B;

    // The twenty keys of the table chart, in order, in their written form.
    ConfigToml::Entries toTomlEntries() const;
    // Reads the table chart; every key falls back to its default on its own,
    // and price_precision is clamped to 0..8.
    static AppChartSettings fromTomlMap(const QVariantMap &table);
};
