#pragma once

#include "core/market/chart_tile_board.h"
#include "core/storage/market_mode_switch_parts.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ChartWindowModel;
class TradeLineEntity;

using ChartTile = std::shared_ptr<ChartWindowModel>;

// A request to open (or bring forward) a home chart tile.
struct ChartTileOpenRequest {
    QString symbol;
    QString prefix;
    QString suffix;
    QString type;
    std::optional<QString> mode;
    QVariant tag;
    QString interval = QStringLiteral("15m");
    std::optional<QString> extra;
};

// The ten callbacks of the home page's chart board.
struct ChartPresentation {
    std::function<QList<ChartTile>()> chartWindowsSnapshot;
    std::function<QCoro::Task<>(ChartTile tile, bool showLoading, bool preserveDataOnEmpty)> refreshChartData;
    std::function<void()> resetChartsForMode;
    std::function<QString(const ChartTile &tile)> chartWindowKey;
    std::function<bool(const ChartTile &tile)> isChartWindowActive;
    std::function<QString()> activeChartWindowKey;
    std::function<void()> requestArrangeWindows;
    std::function<void()> requestColumnArrangeWindows;
    std::function<void(const ChartTileOpenRequest &request)> openChartWindow;
    std::function<void(std::shared_ptr<const TradeLineEntity> row, std::optional<double> takeProfitPrice,
                       std::optional<double> stopLossPrice)>
        syncPendingSpotOpenOrderTradeLineOverrides;
};

// The three callbacks of the home page's data list.
struct DataListPresentation {
    std::function<void(const QString &marketMode)> resetForMarketMode;
    std::function<void(const QVariantMap &row, std::optional<double> tp, std::optional<double> sl)>
        setPendingSpotOpenOrderTpSl;
    std::function<void(const QVariantMap &row, bool clearTp, bool clearSl)> clearPendingSpotOpenOrderTpSl;
};

// Where other parts reach the home page's chart tiles and data list. Each
// operation forwards to the callback the home page installed, or answers a
// fixed fallback while the home page is absent.
class HomePresentationBridgeService : public Service,
                                      public Locatable<HomePresentationBridgeService>,
                                      public MarketModeViews,
                                      public ChartTileBoard {
public:
    // Puts the one bridge into the service locator, also under the interfaces
    // the lower parts reach it by (MarketModeViews, ChartTileBoard); the
    // start-up does this.
    static HomePresentationBridgeService &install();

    void registerChartPresentation(ChartPresentation presentation) { m_chart = std::move(presentation); }
    void unregisterChartPresentation() { m_chart = {}; }
    void registerDataListPresentation(DataListPresentation presentation) { m_dataList = std::move(presentation); }
    void unregisterDataListPresentation() { m_dataList = {}; }

    // A copy: tiles added or removed later do not change it.
    QList<ChartTile> chartWindowsSnapshot() const;
    QCoro::Task<> refreshChartData(ChartTile tile, bool showLoading = true, bool preserveDataOnEmpty = false);
    void resetChartsForMode() override;
    QString chartWindowKey(const ChartTile &tile) const;
    bool isChartWindowActive(const ChartTile &tile) const;
    QString activeChartWindowKey() const override;
    void requestArrangeWindows();
    void requestColumnArrangeWindows();
    // Whether the home page has installed its chart-tile opener.
    bool canOpenChartWindow() const { return bool(m_chart.openChartWindow); }
    // Always at the interval "15m", without extra text.
    void openChartWindow(const QString &symbol, const QString &prefix, const QString &suffix, const QString &type,
                         const std::optional<QString> &mode = std::nullopt, const QVariant &tag = {});
    void syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                    std::optional<double> stopLossPrice = std::nullopt,
                                                    std::optional<double> takeProfitPrice = std::nullopt);
    void resetDataListForMarketMode(const QString &marketMode) override;
    void setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> sl = std::nullopt,
                                     std::optional<double> tp = std::nullopt);
    void clearPendingSpotOpenOrderTpSl(bool clearSl, bool clearTp, const QVariantMap &row);

    // The market streams' view of the tiles (ChartTileBoard).
    QList<ChartTileFeedPtr> tileFeeds() const override;
    QCoro::Task<> refreshTileFeed(ChartTileFeedPtr tile, bool showLoading, bool preserveDataOnEmpty) override;
    QString tileFeedKey(const ChartTileFeedPtr &tile) const override;
    bool isTileFeedActive(const ChartTileFeedPtr &tile) const override;

private:
    // Every feed the board hands out is one of the home page's tiles.
    static ChartTile tileOf(const ChartTileFeedPtr &feed);

    ChartPresentation m_chart;
    DataListPresentation m_dataList;
};
