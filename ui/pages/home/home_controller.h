#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/shell/chart_history_retry.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/chart_setting_types.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/pages/home/home_pane_layout.h"
#include "ui/pages/home/home_tile_layout.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class IndicatorRenderer;
struct KLineEntity;

enum class ChartWindowArrangeMode { grid, columnQueue };

// The home page's controller, free of widgets: the pane sizes of the page,
// the chart tiles of the board (keys, default tiles, the active tile, the
// board's arrange, minimise, restore and maximise requests) and each tile's
// candle history. One lives with the main window.
class HomeController : public Service, public Locatable<HomeController> {
public:
    HomeController();
    ~HomeController() override;

    // ---- Panes ---------------------------------------------------------------
    const HomePaneLayout::Limits limits;
    Rx<double> leftWidth{320};
    Rx<double> topHeightFraction{0.8};
    Rx<double> marketPaneFraction{0.5};
    bool marketPaneFractionInitialized = false;
    Rx<bool> isVerticalDragging{false};
    Rx<bool> isHorizontalDragging{false};
    Rx<bool> isMarketDragging{false};
    // Raised by every pane operation that changes a value.
    Broadcast<int> paneUpdates;

    void updateLeftWidthFraction(double dx, double availableWidth);
    void updateTopHeightFraction(double dy, double availableHeight, double minFraction, double maxFraction);
    double resolveMarketPaneFraction(double columnHeight, double minMarketFraction, double minResourceFraction);
    void updateMarketPaneFraction(double dy, double columnHeight, double minMarketFraction, double minResourceFraction);
    void setVerticalDragging(bool value);
    void setHorizontalDragging(bool value);
    void setMarketDragging(bool value);

    // ---- Tiles ---------------------------------------------------------------
    RxList<ChartTile> chartWindows;
    Rx<QString> activeChartWindowKey;
    Rx<ChartWindowArrangeMode> arrangeMode{ChartWindowArrangeMode::grid};
    Rx<int> arrangeRequestId{0};
    Rx<bool> isChartMaximized{false};
    Rx<int> minimizeRequestId{0};
    Rx<QString> minimizeRequestKey;
    Rx<int> restoreRequestId{0};
    Rx<QString> restoreRequestKey;
    Rx<ChartPointerMode> chartPointerMode{ChartPointerMode::crosshair};
    bool defaultChartsInitialized = false;

    static QString chartWindowKey(const ChartWindowModel &tile);
    static QString buildChartWindowKey(const QString &symbol, const QString &prefix, const QString &suffix,
                                       const QString &type, const std::optional<QString> &mode, const QString &interval,
                                       const std::optional<QString> &extra);
    // Position of the n-th new tile: (n·24 mod 180 + 40, n·20 mod 140 + 40).
    static QPointF defaultTileOffset(qsizetype existingTiles);

    bool isChartWindowActive(const ChartWindowModel &tile) const;
    ChartTile findChartWindow(const QString &key) const;
    void setActiveChartWindowKey(const QString &key);
    void openChartWindow(const ChartTileOpenRequest &request);
    void closeChartWindow(const ChartWindowModel &tile);
    void changeChartInterval(const QString &interval, const ChartTile &tile);
    // A tile moved into the chart window `windowId` leaves the board and comes
    // back to its place, interval, size and indicators when that window closes.
    void moveTileIntoWindow(const ChartTile &tile, const QString &windowId);
    void minimizeChartWindow(const ChartTile &tile);
    void restoreChartWindow(const ChartTile &tile);
    void toggleChartMaximized() { isChartMaximized.set(!isChartMaximized()); }
    void restoreAllMaximized() { isChartMaximized.set(false); }
    void requestArrangeWindows();
    void requestColumnArrangeWindows();
    void resetChartsForMode();
    void removeChartIndicatorFromWidget(const std::shared_ptr<IndicatorRenderer> &renderer, const ChartTile &tile);
    void syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                    std::optional<double> stopLossPrice = std::nullopt,
                                                    std::optional<double> takeProfitPrice = std::nullopt);

    // ---- Stored layout ---------------------------------------------------------
    // The board as it stands, and as the next start opens it for the market
    // mode of these tiles.
    HomeTileLayout currentLayout() const;
    // The board reports its size, and that the trader moved or resized a tile.
    void noteBoardSize(QSizeF size);
    void notePlacedByHand();
    // Once after a layout placed by hand was opened: the board size its places
    // were measured on, so the board scales them to its own.
    bool hasRestoredPlacement() const { return m_restoredBoardSize.has_value(); }
    std::optional<QSizeF> takeRestoredBoardSize() { return std::exchange(m_restoredBoardSize, std::nullopt); }
    // Writes the layout at once (a pending write is due sooner).
    void saveLayoutNow();
    // Changes are written this long after the last one, so a drag writes once.
    static constexpr std::chrono::milliseconds kLayoutSavePause{400};

    // ---- Candle history ------------------------------------------------------
    // A full load of the newest candles; only the newest load of a tile writes.
    QCoro::Task<> refreshChartData(ChartTile tile, bool showLoading = true, bool preserveDataOnEmpty = false);
    // One page of older candles when the chart is scrolled to its left end.
    QCoro::Task<> loadMoreHistory(ChartTile tile);
    // Shows a failed page of older candles (the page installs an alert);
    // without it the failure is only written to the debug log.
    std::function<void(const QString &message)> showChartHistoryLoadError;

    // ---- Quick trade --------------------------------------------------------------
    // One market order for the tile's symbol on the current account, sized in
    // the quote currency; a second tap while one is in flight is refused.
    void submitQuickTradeOrder(const ChartTile &tile, OrderSide side);
    // The tile's depth window, with `context`'s window as its parent; nothing
    // until the depth window is installed.
    void openDepthWindow(const ChartTile &tile, QWidget *context);
    QSet<QString> quickTradeSubmittingKeys;
    // Where the page shows the trade's alerts (title may be empty) and its
    // order mask; without them alerts are only written to the debug log.
    std::function<void(bool error, const QString &title, const QString &message)> showQuickTradeAlert;
    std::function<void(bool shown)> showOrderMask;
    // The page, which the sign-in and account gate shows its dialogs over.
    QPointer<QObject> permissionContext;

    // The stored or default tiles, opened for the page's first frame: they
    // show empty and start loading once that frame is drawn.
    void openTilesBeforeFirstFrame();

    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    // The tiles stored for the market mode when `openStored` and there are
    // any, else the configured default tiles.
    void initDefaultChartsIfNeeded(bool openStored = true);
    void openStoredLayout(const HomeTileLayout &layout);
    void watchLayout();
    void scheduleLayoutSave();
    void startTile(const ChartTile &tile);
    void releaseKlineSubscription(const ChartWindowModel &tile);
    bool contains(const ChartWindowModel *tile) const;
    QCoro::Task<QList<KLineEntity>> fetchKline(QString symbol, QString interval, QString mode, QString type,
                                               std::optional<qint64> endTime, bool rethrowOnError);
    void registerPresentation();
    QCoro::Task<> runQuickTrade(ChartTile tile, OrderSide side);
    QCoro::Task<bool> passQuickTradeGate();
    void quickTradeAlert(bool error, const QString &title, const QString &message);

    // A copy of `old` on `interval`, in its place, with its looks, indicators
    // and quick-trade settings.
    static ChartTile copyTile(const ChartWindowModel &old, const QString &interval);
    void returnTile(const QString &windowId);

    // Builds every tile's chart style again from the settings (texts, time zone, format).
    void restyleTiles();

    Subscription m_chartSettingsWatcher;
    SubscriptionBag m_styleWatches;
    int m_localeListener = -1;
    // The configs row of the tiles on the board; empty until they open.
    QString m_layoutKey;
    bool m_layoutFrozen = false; // while tiles are dropped or opened in bulk
    bool m_placedByHand = false;
    QSizeF m_boardSize;
    std::optional<QSizeF> m_restoredBoardSize;
    QString m_savedLayout;
    ClockDrivenTimer m_layoutSaveTimer;
    SubscriptionBag m_layoutWatch;
    SubscriptionBag m_tileLayoutWatch;
    // Tiles moved into chart windows, by window id, with the watch on the windows.
    QHash<QString, ChartTile> m_tilesInWindows;
    Subscription m_windowWatch;
    // Tiles opened before the first frame: their history and stream start
    // once it is drawn, so the frame is not held up by them.
    bool m_ready = false;
    bool m_holdTileStarts = false;
    QList<std::weak_ptr<ChartWindowModel>> m_heldTileStarts;
    // The pending reload of each tile whose candles could not be loaded.
    QHash<const ChartWindowModel *, std::shared_ptr<ChartHistoryRetry>> m_historyRetries;
    // Expires with the controller, so a load finishing after close is dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
