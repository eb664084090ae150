#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "framework/reactive.h"

#include <QCborMap>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// What a home chart tile binds to besides the market data and the trading
// layer's trade lines: the scene of a blueprint mounted on its symbol and how
// a line gesture's progress and failure are shown. Each service is looked up
// in the service locator when the tile is built; a tile without them shows
// no scene.

using TradeLineList = QList<LumtraTradeLinePtr>;

// What a tile asks of the live blueprint runtime (installed by the live
// runtime manager): the scene of the mount it shows and its candle stream.
class BlueprintMountRuntime {
public:
    virtual ~BlueprintMountRuntime() = default;
    // The chart scene a tile of this symbol and market ("Spot", "Futures")
    // shows for the account: that of the most recently updated running mount
    // on them; empty when none runs.
    virtual QCborMap mountedChartScene(const QString &symbol, const QString &marketType,
                                       const QString &accountKey) const = 0;
    // Calls changed whenever mountedChartScene may answer differently.
    [[nodiscard]] virtual Subscription listenMountedChartScenes(std::function<void()> changed) const = 0;
    // Takes over a closing chart's candle subscription when a running mount
    // trades the same symbol and market; false leaves it to the chart.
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
