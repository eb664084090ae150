#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"

#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/widget/indicator_settings/panels/indicator_settings_panels.h"

namespace {

template <class Renderer>
std::pair<std::type_index, IndicatorSettingsRegistry::Builder> entry(IndicatorSettingsRegistry::Builder builder)
{
    return {std::type_index(typeid(Renderer)), std::move(builder)};
}

} // namespace

const std::unordered_map<std::type_index, IndicatorSettingsRegistry::Builder> &IndicatorSettingsRegistry::registry()
{
    namespace Panels = IndicatorSettingsPanels;
    static const std::unordered_map<std::type_index, Builder> table{
        entry<MARenderer>(Panels::ma),
        entry<EMARenderer>(Panels::ema),
        entry<BollRenderer>(Panels::boll),
        entry<WMARenderer>(Panels::wma),
        entry<VWAPRenderer>(Panels::vwap),
        entry<VolumeRenderer>(Panels::volume),
        entry<VolumeProfileRenderer>(Panels::volumeProfile),
        entry<MarketProfileRenderer>(Panels::marketProfile),
        entry<MACDRenderer>(Panels::macd),
        entry<KDJRenderer>(Panels::kdj),
        entry<RSIRenderer>(Panels::rsi),
        entry<MFIRenderer>(Panels::mfi),
        entry<ATRRenderer>(Panels::atr),
        entry<CCIRenderer>(Panels::cci),
        entry<OBVRenderer>(Panels::obv),
        entry<DonChianRenderer>(Panels::donchian),
        entry<SARRenderer>(Panels::sar),
        entry<SuperTrendRenderer>(Panels::superTrend),
    };
    return table;
}

bool IndicatorSettingsRegistry::hasPanel(const IndicatorRenderer &renderer)
{
    return registry().contains(std::type_index(typeid(renderer)));
}

QWidget *IndicatorSettingsRegistry::buildPanel(const IndicatorSettingsPanelContext &context)
{
    const IndicatorRenderer *renderer = context.instance ? context.instance->renderer().get() : nullptr;
    if (!renderer)
        return nullptr;
    const auto found = registry().find(std::type_index(typeid(*renderer)));
    return found == registry().end() ? nullptr : found->second(context);
}
