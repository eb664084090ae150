#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "common/framework/reactive.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// What a home chart tile binds to besides the market data: the trade lines
// of the trading use cases and the scene of a blueprint mounted on its
// symbol. Each service is looked up in the service locator when the tile is
// built; a tile without them shows no lines and no scene.

class TradeLineEntity;

// What a chart asks trade lines for.
struct TradeLineQuery {
    QString symbol;
    QString marketType; // "Spot" or "Futures"
    std::optional<QString> mode;
};

using TradeLineList = QList<LumtraTradeLinePtr>;

// Optimistic line overrides of one chart while an order change is sent;
// each override expires on its own.
class TradeLinePendingOverrideStore {
public:
    virtual ~TradeLinePendingOverrideStore() = default;
    // Freshly built lines with the live overrides merged in.
    virtual TradeLineList apply(const TradeLineList &lines, const TradeLineQuery &query) = 0;
    virtual void remember(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine) = 0;
    virtual void clear(const LumtraTradeLinePtr &line) = 0;
    // Re-points a spot order's take-profit and stop-loss line overrides.
    virtual void syncPendingSpotOpenOrderTradeLineOverrides(const TradeLineList &lines, const TradeLineQuery &query,
                                                            std::shared_ptr<const TradeLineEntity> row,
                                                            std::optional<double> stopLossPrice,
                                                            std::optional<double> takeProfitPrice) = 0;
    virtual void dispose() = 0;
};

// The chart trade lines of a market's orders and positions.
class TradeLineFacade {
public:
    virtual ~TradeLineFacade() = default;
    virtual TradeLineList buildLines(const TradeLineQuery &query) const = 0;
    virtual bool equalsLines(const TradeLineList &a, const TradeLineList &b) const = 0;
    // Other groups dimmed when more than one group exists and the focused one is present.
    virtual TradeLineList applyFocusOpacity(const TradeLineList &lines, const QString &focusGroupKey) const = 0;
    virtual QString resolveFocusGroupKey(const LumtraTradeLine &line) const = 0;
    virtual std::unique_ptr<TradeLinePendingOverrideStore> createOverrideStore(const QString &scope) const = 0;
};

// The chart context of one line gesture.
struct TradeLineInteractionContext {
    QString symbol;
    QString marketType;
    std::optional<QString> mode;
    QString scope; // "home" for home tiles
};

// The chart's side of a line gesture, handed to the coordinator.
struct TradeLineInteractionCallbacks {
    std::function<void(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine)> rememberOverride;
    std::function<void(const LumtraTradeLinePtr &line)> clearOverride;
    std::function<void()> syncFromOrders;
    std::function<void(const QString &text)> showLoading;
    std::function<void()> hideLoading;
    std::function<QCoro::Task<>(QString message)> showError;
    std::function<void(int index)> removeLocalLine;
    std::function<void(int index)> clearDraggingOriginalLine;
    std::function<void(const QVariantMap &row, std::optional<double> stopLoss, std::optional<double> takeProfit)>
        setPendingSpotOpenOrderTpSl;
    std::function<void(bool clearSl, bool clearTp, const QVariantMap &row)> clearPendingSpotOpenOrderTpSl;
    std::function<void(std::shared_ptr<const TradeLineEntity> row, std::optional<double> stopLossPrice,
                       std::optional<double> takeProfitPrice)>
        syncPendingSpotOpenOrderTradeLineOverrides;
};

// Turns a finished drag or a remove request into order changes.
class TradeLineInteractionCoordinator {
public:
    virtual ~TradeLineInteractionCoordinator() = default;
    virtual QCoro::Task<> commitTradeLine(TradeLineInteractionContext context, TradeLineList lines,
                                          LumtraTradeLineChangeDetails details, LumtraTradeLinePtr previousLine,
                                          TradeLineInteractionCallbacks callbacks) = 0;
    virtual QCoro::Task<> removeTradeLine(TradeLineInteractionContext context, TradeLineList lines,
                                          LumtraTradeLineRemoveDetails details,
                                          TradeLineInteractionCallbacks callbacks) = 0;
};

// A counter per market type that rises whenever that trading snapshot
// (orders and positions) changes.
class TradingSnapshotBridgeService {
public:
    virtual ~TradingSnapshotBridgeService() = default;
    virtual const Rx<qint64> &versionSignalForMarketType(const QString &marketType) const = 0;
};

enum class BlueprintTradeMountStatus { stopped, running, paused, failed };

struct BlueprintTradeMount {
    QString id;
    QString accountKey;
    QString platform;
    QString symbol;
    QString marketType; // "spot" or "futures"
    BlueprintTradeMountStatus status = BlueprintTradeMountStatus::stopped;
    qint64 lastUpdateTimeMs = 0;
};

// The trade mounts of the blueprint runtime.
class BlueprintTradeMountService {
public:
    virtual ~BlueprintTradeMountService() = default;
    virtual const RxList<BlueprintTradeMount> &mounts() const = 0;
};

struct BlueprintRuntimeSnapshot {
    BlueprintTradeMountStatus status = BlueprintTradeMountStatus::stopped;
    QVariantMap chartVisualScene; // the run's scene document, empty for none
};

// The live runtime's latest snapshot of each mount, by mount id.
class BlueprintLiveRuntimeManager {
public:
    virtual ~BlueprintLiveRuntimeManager() = default;
    virtual const RxMap<QString, BlueprintRuntimeSnapshot> &runtimeSnapshots() const = 0;
    // Takes over a closing chart's candle subscription when a running mount
    // uses the same symbol, interval and market; false leaves it to the chart.
    virtual bool retainChartKlineSubscriptionIfRunning(const QString &interval, const QString &marketType,
                                                       const QString &symbol)
    {
        Q_UNUSED(interval);
        Q_UNUSED(marketType);
        Q_UNUSED(symbol);
        return false;
    }
};

// How a tile shows the progress and failure of a line gesture: the
// full-window loading mask and an error alert. Installed by the windows
// layer; without it nothing is shown.
class TradeLineFeedback {
public:
    virtual ~TradeLineFeedback() = default;
    virtual void showLoading(const QString &text) = 0;
    virtual void hideLoading() = 0;
    // An error alert titled "operation_failed".
    virtual QCoro::Task<> showError(QString message) = 0;
};
