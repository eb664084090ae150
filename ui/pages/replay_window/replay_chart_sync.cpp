#include "ui/pages/replay_window/replay_chart_sync.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"

#include <cmath>

namespace ReplayChartSync {

namespace {

QString decimalText(double value)
{
    return QString::number(value, 'f', 10);
}

} // namespace

std::shared_ptr<LumtraChartStyle> defaultChartStyle()
{
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        return config->buildDefaultChartStyle();
    return std::make_shared<LumtraChartStyle>();
}

void scrollToBar(LumtraChartController &chart, const ReplayCandleCache &cache, qint64 index, bool force)
{
    const qint64 length = cache.bars().size();
    if (length == 0)
        return;
    const qint64 local = std::clamp<qint64>(index - cache.start(), 0, length - 1);
    const double barWidth = chart.barWidth() > 0 ? chart.barWidth() : 8.0;
    qint64 visible = length;
    if (const std::optional<double> viewport = chart.viewportWidth(); viewport && *viewport > 0) {
        const double raw = std::round(*viewport / barWidth * 0.8);
        visible = std::clamp<qint64>(std::isfinite(raw) ? static_cast<qint64>(raw) : 0, 1, length);
    }
    const double target = static_cast<double>(
        std::clamp<qint64>(local - visible + 1, 0, std::max<qint64>(length - visible, 0)));
    if (!force && std::abs(chart.scrollOffset() - target) <= 1e-6)
        return;
    chart.setInitialScrollOffset(target);
}

void refreshViewport(LumtraChartController &chart, qint64 length, bool followLatest, bool force, qint64 &lastLength)
{
    if (length == 0) {
        lastLength = 0;
        return;
    }
    if (followLatest) {
        if (lastLength < 1 || force || length < lastLength)
            chart.setInitialDataLength(static_cast<int>(length));
        else if (length == lastLength || !chart.isNearEnd(static_cast<int>(lastLength)))
            chart.requestDataRefresh(true);
        else
            chart.followLatest(static_cast<int>(length));
    } else {
        chart.requestDataRefresh(true);
    }
    lastLength = length;
}

ReplaySceneFilter::Position scenePosition(bool backtest, qint64 index, qint64 timeMs,
                                          const LumtraChartController &chart, const ReplayCandleCache &cache)
{
    ReplaySceneFilter::Position position;
    position.index = index;
    position.timeMs = timeMs;
    position.historyBars = ReplaySceneFilter::historyBars(backtest, chart.barWidth(), chart.viewportWidth());
    const auto [windowIndex, windowTime] = ReplaySceneFilter::window(index, position.historyBars, cache.bars(),
                                                                     cache.start());
    position.windowIndex = windowIndex;
    position.windowTimeMs = windowTime;
    return position;
}

void applyExecutionSettings(BlueprintController &driver, const ReplayRunSettings &settings)
{
    driver.runs().setExecutionMarketType(settings.effectiveMarketType());
    if (settings.isFuturesMarket() && !settings.effectiveContractMode().isEmpty())
        driver.runs().setExecutionContractMode(settings.effectiveContractMode());
    driver.runs().setExecutionInterval(settings.effectiveInterval());
    driver.runs().setExecutionInitialCapitalFromRaw(decimalText(settings.effectiveInitialCapital()));
    driver.runs().setExecutionMarginFromRaw(decimalText(settings.effectiveMargin()));
    driver.runs().setExecutionLeverageFromRaw(decimalText(settings.effectiveLeverage()));
    driver.runs().setExecutionFeePercentFromRaw(decimalText(settings.effectiveFeePercent()));
}

} // namespace ReplayChartSync
