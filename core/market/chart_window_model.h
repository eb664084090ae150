#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/kline_style/chart_style.h"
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

#include <map>
#include <memory>
#include <optional>

class DrawingController;
class IndicatorRenderer;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;

// Realtime candles held back from a chart, one per bar open time (the
// latest wins), handed over oldest first.
class OpenTimeKlineBuffer {
public:
    void put(const KLineEntity &kline) { m_klines.insert_or_assign(kline.timestamp, kline); }
    bool isEmpty() const { return m_klines.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(m_klines.size()); }
    void clear() { m_klines.clear(); }
    // The candles sorted by open time; the buffer is empty afterwards.
    KLineList take();

private:
    std::map<qint64, KLineEntity> m_klines;
};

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
// candles and last price, quick-trade reference prices, trade lines, chart,
// drawing and scene controllers, and the history-load token with the
// realtime candles parked while a load runs. The home page owns it; the
// market-data stream service writes realtime candles into it.
class ChartWindowModel {
public:
    ChartWindowModel();
    explicit ChartWindowModel(ChartWindowModelArgs args);
    ~ChartWindowModel();
    ChartWindowModel(const ChartWindowModel &) = delete;
    ChartWindowModel &operator=(const ChartWindowModel &) = delete;

    QString symbol;   // "BTCUSDT"
    QString prefix;   // base asset
    QString suffix;   // quote asset
    QString interval; // "15m"
    QString type;     // "Spot" or "Futures"
    std::optional<QString> mode;
    QVariant tag;
    std::optional<QString> extra;
    const QString tradeLineSource;

    Rx<QPointF> position;
    Rx<QSizeF> size;
    RxList<KLineEntity> klines;
    Rx<double> lastPrice{0.0};
    Rx<double> quickTradeAmount{0.15};
    Rx<bool> quickTradeEnabled{true};
    Rx<bool> showTradeLines{false};
    Rx<std::optional<QString>> focusedTradeLineGroupKey;
    RxList<LumtraTradeLinePtr> tradeLines;
    Rx<std::optional<double>> lastTakerBuyPrice;
    Rx<std::optional<double>> lastTakerSellPrice;
    Rx<bool> isLoading{false};
    // Why the last load of candles brought none ("" when it did not fail).
    Rx<QString> historyFailure;
    Rx<bool> isLoadingMore{false};
    Rx<bool> hasMoreHistory{true};
    Rx<bool> isMinimized{false};
    Rx<bool> isMaximized{false};
    Rx<QString> activeToolId;
    RxMap<QString, QString> toolByGroup;
    Rx<ChartStyle> chartStyle{ChartStyle::hollowCandles};
    Rx<ChartPointerMode> pointerMode{ChartPointerMode::crosshair};
    RxList<std::shared_ptr<IndicatorRenderer>> indicators;
    const std::shared_ptr<LumtraChartController> chartController;
    const std::shared_ptr<DrawingController> drawingController;
    const std::shared_ptr<LumtraVisualController> visualController;
    std::shared_ptr<LumtraChartStyle> chartStyleConfig;

    // History loads: begin, fetch, check the token, assign the candles, mark.
    int beginKlineHistoryLoad();
    // False (and nothing changes) for a token other than the latest.
    bool markKlineHistoryLoaded(int token);
    bool isKlineHistoryLoaded() const { return m_klineHistoryLoaded; }
    // Parks a realtime candle while the history loads (one per open time).
    void parkRealtimeKline(const KLineEntity &kline) { m_pendingRealtimeKlines.put(kline); }
    KLineList takePendingRealtimeKlines() { return m_pendingRealtimeKlines.take(); }
    // Realtime candles a throttled flush held back for the tile's next turn.
    OpenTimeKlineBuffer &deferredRealtimeKlines() { return m_deferredRealtimeKlines; }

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

    bool m_klineHistoryLoaded = false;
    int m_klineHistoryLoadToken = 0;
    OpenTimeKlineBuffer m_pendingRealtimeKlines;
    OpenTimeKlineBuffer m_deferredRealtimeKlines;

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
