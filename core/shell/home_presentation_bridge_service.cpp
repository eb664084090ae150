#include "core/shell/home_presentation_bridge_service.h"

#include "core/shell/chart_window_model.h"

HomePresentationBridgeService &HomePresentationBridgeService::install()
{
    ServiceLocator &locator = ServiceLocator::instance();
    auto &bridge = locator.put<HomePresentationBridgeService>(std::make_unique<HomePresentationBridgeService>());
    locator.putAlias<MarketModeViews>(bridge);
    locator.putAlias<ChartTileBoard>(bridge);
    return bridge;
}

QList<ChartTile> HomePresentationBridgeService::chartWindowsSnapshot() const
{
    if (!m_chart.chartWindowsSnapshot)
        return {};
    QList<ChartTile> copy = m_chart.chartWindowsSnapshot();
    copy.detach();
    return copy;
}

QCoro::Task<> HomePresentationBridgeService::refreshChartData(ChartTile tile, bool showLoading,
                                                              bool preserveDataOnEmpty)
{
    if (!m_chart.refreshChartData)
        co_return;
    const auto refresh = m_chart.refreshChartData; // the callback may be replaced while it runs
    co_await refresh(std::move(tile), showLoading, preserveDataOnEmpty);
}

void HomePresentationBridgeService::resetChartsForMode()
{
    if (m_chart.resetChartsForMode)
        m_chart.resetChartsForMode();
}

QString HomePresentationBridgeService::chartWindowKey(const ChartTile &tile) const
{
    if (m_chart.chartWindowKey)
        return m_chart.chartWindowKey(tile);
    return tile ? tile->fallbackKey() : QString();
}

bool HomePresentationBridgeService::isChartWindowActive(const ChartTile &tile) const
{
    return m_chart.isChartWindowActive ? m_chart.isChartWindowActive(tile) : false;
}

QString HomePresentationBridgeService::activeChartWindowKey() const
{
    return m_chart.activeChartWindowKey ? m_chart.activeChartWindowKey() : QString();
}

void HomePresentationBridgeService::requestArrangeWindows()
{
    if (m_chart.requestArrangeWindows)
        m_chart.requestArrangeWindows();
}

void HomePresentationBridgeService::requestColumnArrangeWindows()
{
    if (m_chart.requestColumnArrangeWindows)
        m_chart.requestColumnArrangeWindows();
}

void HomePresentationBridgeService::openChartWindow(const QString &symbol, const QString &prefix, const QString &suffix,
                                                    const QString &type, const std::optional<QString> &mode,
                                                    const QVariant &tag)
{
    if (!m_chart.openChartWindow)
        return;
    ChartTileOpenRequest request;
    request.symbol = symbol;
    request.prefix = prefix;
    request.suffix = suffix;
    request.type = type;
    request.mode = mode;
    request.tag = tag;
    m_chart.openChartWindow(request);
}

void HomePresentationBridgeService::syncPendingSpotOpenOrderTradeLineOverrides(
    std::shared_ptr<const TradeLineEntity> row, std::optional<double> stopLossPrice,
    std::optional<double> takeProfitPrice)
{
    if (m_chart.syncPendingSpotOpenOrderTradeLineOverrides)
        m_chart.syncPendingSpotOpenOrderTradeLineOverrides(std::move(row), takeProfitPrice, stopLossPrice);
}

void HomePresentationBridgeService::resetDataListForMarketMode(const QString &marketMode)
{
    if (m_dataList.resetForMarketMode)
        m_dataList.resetForMarketMode(marketMode);
}

void HomePresentationBridgeService::setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> sl,
                                                                std::optional<double> tp)
{
    if (m_dataList.setPendingSpotOpenOrderTpSl)
        m_dataList.setPendingSpotOpenOrderTpSl(row, tp, sl);
}

void HomePresentationBridgeService::clearPendingSpotOpenOrderTpSl(bool clearSl, bool clearTp, const QVariantMap &row)
{
    if (m_dataList.clearPendingSpotOpenOrderTpSl)
        m_dataList.clearPendingSpotOpenOrderTpSl(row, clearTp, clearSl);
}

QList<ChartTileFeedPtr> HomePresentationBridgeService::tileFeeds() const
{
    QList<ChartTileFeedPtr> feeds;
    for (const ChartTile &tile : chartWindowsSnapshot())
        feeds.append(tile);
    return feeds;
}

QCoro::Task<> HomePresentationBridgeService::refreshTileFeed(ChartTileFeedPtr tile, bool showLoading,
                                                             bool preserveDataOnEmpty)
{
    return refreshChartData(tileOf(tile), showLoading, preserveDataOnEmpty);
}

QString HomePresentationBridgeService::tileFeedKey(const ChartTileFeedPtr &tile) const
{
    return chartWindowKey(tileOf(tile));
}

bool HomePresentationBridgeService::isTileFeedActive(const ChartTileFeedPtr &tile) const
{
    return isChartWindowActive(tileOf(tile));
}

ChartTile HomePresentationBridgeService::tileOf(const ChartTileFeedPtr &feed)
{
    return std::static_pointer_cast<ChartWindowModel>(feed);
}
