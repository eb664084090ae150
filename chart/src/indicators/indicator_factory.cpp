#include "chart/src/indicators/indicator_factory.h"

#include "chart/src/indicators/atr_indicator_renderer.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/cci_indicator_renderer.h"
#include "chart/src/indicators/donchian_indicator_renderer.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/kdj_indicator_renderer.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/mfi_indicator_renderer.h"
#include "chart/src/indicators/obv_indicator_renderer.h"
#include "chart/src/indicators/rsi_indicator_renderer.h"
#include "chart/src/indicators/sar_indicator_renderer.h"
#include "chart/src/indicators/super_trend_indicator_renderer.h"
#include "chart/src/indicators/volume_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"
#include "chart/src/indicators/vwap_indicator_renderer.h"
#include "chart/src/indicators/wma_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <functional>
#include <utility>

namespace {

using Maker = std::function<std::shared_ptr<IndicatorRenderer>()>;

// Up and down colours of a chart style built with its defaults, not the
// style of the chart that is to show the indicator.
std::pair<QRgb, QRgb> defaultStyleColors()
{
    const LumtraChartStyle style;
    return {style.upColor(), style.downColor()};
}

template <class Renderer>
Maker plain()
{
    return [] { return std::make_shared<Renderer>(); };
}

template <class Renderer, class Colors>
Maker styled()
{
    return [] {
        const auto [up, down] = defaultStyleColors();
        return std::make_shared<Renderer>(Colors{up, down});
    };
}

const QList<std::pair<QString, Maker>> &table()
{
    static const QList<std::pair<QString, Maker>> makers = {
        {QStringLiteral("MACD"), styled<MACDRenderer, MACDRendererColors>()},
        {QStringLiteral("MA"), plain<MARenderer>()},
        {QStringLiteral("RSI"), plain<RSIRenderer>()},
        {QStringLiteral("BOLL"), plain<BollRenderer>()},
        {QStringLiteral("EMA"), plain<EMARenderer>()},
        {QStringLiteral("WMA"), plain<WMARenderer>()},
        {QStringLiteral("VWAP"), plain<VWAPRenderer>()},
        {QStringLiteral("SuperTrend"), plain<SuperTrendRenderer>()},
        {QStringLiteral("SAR"), plain<SARRenderer>()},
        {QStringLiteral("ATR"), plain<ATRRenderer>()},
        {QStringLiteral("CCI"), plain<CCIRenderer>()},
        {QStringLiteral("DonChian"), plain<DonChianRenderer>()},
        {QStringLiteral("KDJ"), plain<KDJRenderer>()},
        {QStringLiteral("MFI"), plain<MFIRenderer>()},
        {QStringLiteral("OBV"), plain<OBVRenderer>()},
        {QStringLiteral("Volume"), styled<VolumeRenderer, VolumeRendererColors>()},
        {QStringLiteral("VOL"), styled<VolumeRenderer, VolumeRendererColors>()},
        {QStringLiteral("Volume Profile"), styled<VolumeProfileRenderer, VolumeProfileColors>()},
        {QStringLiteral("VPVR"), styled<VolumeProfileRenderer, VolumeProfileColors>()},
        {QStringLiteral("Market Profile"), styled<MarketProfileRenderer, MarketProfileColors>()},
        {QStringLiteral("TPO"), styled<MarketProfileRenderer, MarketProfileColors>()},
    };
    return makers;
}

} // namespace

IndicatorCreation IndicatorFactory::createIndicator(const QString &key)
{
    for (const auto &[name, make] : table()) {
        if (name == key)
            return {make(), {}};
    }
    return {nullptr, QStringLiteral("Unknown indicator: ") + key};
}

QStringList IndicatorFactory::keys()
{
    QStringList result;
    for (const auto &entry : table())
        result.append(entry.first);
    return result;
}
