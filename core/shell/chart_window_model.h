#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/kline_style/chart_style.h"
#include "core/market/chart_tile_feed.h"
#include "core/shell/chart_tile_bindings.h"
#include "core/storage/chart_setting_types.h"
#include "core/trading/trade_line_interaction.h"
#include "core/trading/trade_line_pending_override_store.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"

#include <QMap>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class DrawingController;
class IndicatorRenderer;
class LumtraChartStyle;
class LumtraVisualController;

struct ChartWindowModelArgs {
    QString symbol;
    QString prefix;
    QString suffix;
    QString interval = QStringLiteral("15m");
    QString type = QStringLiteral("Spot");
    std::optional<QString> mode;
    QVariant tag;
    std::optional<QString> extra;
    QPointF position;
    QSizeF size{560, 360};
    // Names the surface in trade-line requests and pending overrides.
    QString tradeLineSource = QStringLiteral("home");
};

// The state of one chart tile on the home page: its market, board place,
// quick-trade reference prices, trade lines, drawing and scene controllers,
// and, from its ChartTileFeed, the candles, last price, chart controller and
// history-load token the market-data stream service writes. The home page
// owns it.
class ChartWindowModel : public ChartTileFeed {
public:
    ChartWindowModel();
    explicit ChartWindowModel(ChartWindowModelArgs args);
    ~ChartWindowModel() override;

    QString prefix; // base asset
    QString suffix; // quote asset
    QVariant tag;
    std::optional<QString> extra;
    const QString tradeLineSource;

    Rx<QPointF> position;
    Rx<QSizeF> size;
    Rx<double> quickTradeAmount{0.15};
    Rx<bool> quickTradeEnabled{true};
    Rx<bool> showTradeLines{false};
    Rx<std::optional<QString>> focusedTradeLineGroupKey;
    RxList<LumtraTradeLinePtr> tradeLines;
    Rx<std::optional<double>> lastTakerBuyPrice;
    Rx<std::optional<double>> lastTakerSellPrice;
    // Why the last load of candles brought none ("" when it did not fail).
    Rx<QString> historyFailure;
    Rx<bool> isLoadingMore{false};
    Rx<bool> hasMoreHistory{true};
    Rx<bool> isMaximized{false};
    Rx<QString> activeToolId;
    RxMap<QString, QString> toolByGroup;
    Rx<ChartStyle> chartStyle{ChartStyle::hollowCandles};
    Rx<ChartPointerMode> pointerMode{ChartPointerMode::crosshair};
    RxList<std::shared_ptr<IndicatorRenderer>> indicators;
    const std::shared_ptr<DrawingController> drawingController;
    const std::shared_ptr<LumtraVisualController> visualController;
    std::shared_ptr<LumtraChartStyle> chartStyleConfig;

    // Trade lines as drawn: other groups dimmed around the focused one.
    TradeLineList displayTradeLines() const;
    void handleTradeLineTap(const LumtraTradeLineTapDetails &details);
    void updateTradeLine(const LumtraTradeLineChangeDetails &details);
    void commitTradeLine(const LumtraTradeLineChangeDetails &details);
    void removeTradeLine(const LumtraTradeLineRemoveDetails &details);
    void syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                    std::optional<double> stopLossPrice = std::nullopt,
                                                    std::optional<double> takeProfitPrice = std::nullopt);
    // The tile's side of its line gestures (see TradeLineHost); it does
    // nothing once the tile is disposed.
    TradeLineHost &tradeLineHost();
    // Flips showTradeLines and stores it as the default of new tiles.
    void toggleTradeLines();
    std::function<void()> toggleTradeLinesAction()
    {
        return [this] { toggleTradeLines(); };
    }

    // The line as it was when its drag started, by line index.
    const QMap<int, LumtraTradeLinePtr> &draggingOriginalTradeLines() const { return m_draggingOriginalTradeLines; }

    void dispose();

private:
    void bindToolState();
    void bindAggTradeStream();
    void bindTradeLineState();
    void bindMountedBlueprintVisualScene();
    void scheduleAggTradeUiFlush();
    void flushAggTradeUi();
    void syncTradeLinesFromOrders();
    void clearInvalidTradeLineFocus(const TradeLineList &lines);
    void syncMountedBlueprintVisualScene();
    TradeLineQuery tradeLineQuery() const;
    TradeLineInteractionContext interactionContext() const;
    static LumtraTradeLinePtr normalizeDisplayTradeLine(const LumtraTradeLinePtr &line);

    Subscription m_aggTradeSubscription;
    ClockDrivenTimer m_aggTradeUiTimer;
    qint64 m_lastAggTradeUiFlushAtMs = 0;
    std::optional<double> m_pendingTakerBuyPrice;
    std::optional<double> m_pendingTakerSellPrice;

    std::optional<quint64> m_toolListener;
    Subscription m_tradeLineVersionWorker;
    SubscriptionBag m_mountedSceneWorker;
    QMap<int, LumtraTradeLinePtr> m_draggingOriginalTradeLines;
    TradeLinePendingOverrideStore m_tradeLineOverrides;
    class TileTradeLineHost;
    std::shared_ptr<TileTradeLineHost> m_tradeLineHost;
};
