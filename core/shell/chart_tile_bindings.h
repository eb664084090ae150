#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "framework/reactive.h"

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

enum class BlueprintTradeMountStatus { stopped, running, paused, failed };

// A blueprint mounted on an account and symbol. `platform` is the account's
// platform and `lastUpdateTimeMs` the time of the last change.
struct BlueprintTradeMount {
    QString id;
    QString accountKey;
    QString platform;
    QString symbol;
    QString marketType; // "spot" or "futures"
    BlueprintTradeMountStatus status = BlueprintTradeMountStatus::stopped;
    qint64 lastUpdateTimeMs = 0;
    QString accountName;
    QString blueprintId;
    QString blueprintName;
    QString runtimeMode = QStringLiteral("paper"); // "paper" or "live"
    QVariantMap riskConfig; // "liveConfirmed": the user confirmed live trading
    QString lastError;

    bool isLive() const { return runtimeMode.trimmed().compare(QLatin1String("live"), Qt::CaseInsensitive) == 0; }
    bool isLiveConfirmed() const
    {
        const QVariant flag = riskConfig.value(QStringLiteral("liveConfirmed"));
        return flag.typeId() == QMetaType::Bool && flag.toBool();
    }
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
