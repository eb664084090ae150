#pragma once

#include "strategy/model/blueprint_document.h"
#include "strategy/mounts/blueprint_trade_mount_store.h"

#include <QCoroTask>
#include <QMimeData>
#include <QObject>
#include <QString>

#include <optional>

class BlueprintWorkspaceService;

// The active blueprint's execution settings, as a backtest starts with them.
struct BlueprintExecutionSettings {
    QString interval;
    QString marketType;   // "futures" or "spot"
    QString contractMode; // "USDT" or "COIN"
    double initialCapital = 0;
    double leverage = 0;
    double margin = 0;
};

// What the home page's resource tree asks of the blueprint editor controller:
// the workspace, the blueprint actions and the trade mounts it drives. The
// editor controller registers itself under this interface; while nothing is
// registered the tree shows empty folders and no mounts.
class BlueprintResourceController {
public:
    virtual ~BlueprintResourceController() = default;

    // Loads the workspace once; later calls complete at once.
    virtual QCoro::Task<> ensureBlueprintWorkspaceLoaded() = 0;
    virtual BlueprintWorkspaceService *workspace() = 0;
    virtual BlueprintTradeMountStore *tradeMountService() = 0;

    // Metadata "displayName", else the document name, else "Untitled blueprint".
    virtual QString blueprintDisplayName(const BlueprintDocument &document) const = 0;
    virtual bool canExportBlueprint(const QString &blueprintId) const = 0;
    // Lets the user pick a file, stores it as a new local blueprint and opens it.
    virtual QCoro::Task<> importBlueprint() = 0;
    virtual QCoro::Task<> exportBlueprint(QString blueprintId) = 0;
    virtual void deleteBlueprint(const QString &blueprintId) = 0;
    virtual QCoro::Task<> renameBlueprint(QString blueprintId, QString name) = 0;
    virtual void openBlueprintTab(const QString &blueprintId) = 0;

    // False after the compile problems were shown to the user.
    virtual QCoro::Task<bool> validateBacktestLaunchCompile() = 0;
    virtual QCoro::Task<bool> validateBlueprintTradeMountCompile(QString blueprintId) = 0;
    virtual BlueprintExecutionSettings activeExecutionSettings() const = 0;
    virtual QString backtestChartSymbolFor(const QString &blueprintId) const = 0;

    // True when the mount started; a mount that could not start carries its lastError.
    virtual QCoro::Task<bool> startTradeMount(QString mountId) = 0;
    virtual QCoro::Task<> stopTradeMount(QString mountId) = 0;
    virtual QCoro::Task<> saveTradeMount(BlueprintTradeMount mount) = 0;
    virtual QCoro::Task<> reloadTradeMountBlueprint(QString mountId) = 0;
    virtual QCoro::Task<> deleteTradeMount(QString mountId) = 0;
};

// What a dragged blueprint carries to a chart tile's mount drop target.
struct BlueprintTradeMountDragPayload {
    QString blueprintId;

    static QString mimeType() { return QStringLiteral("application/x-ombrix-blueprint-trade-mount"); }
    static BlueprintTradeMountDragPayload fromDocument(const BlueprintDocument &document) { return {document.id()}; }
    void writeTo(QMimeData &data) const { data.setData(mimeType(), blueprintId.toUtf8()); }
    // None when the data carries no blueprint id.
    static std::optional<BlueprintTradeMountDragPayload> readFrom(const QMimeData &data)
    {
        const QString id = QString::fromUtf8(data.data(mimeType())).trimmed();
        return id.isEmpty() ? std::nullopt : std::optional<BlueprintTradeMountDragPayload>({id});
    }
};

// Opening the trade-mount window (with or without a mount to edit).
struct BlueprintTradeMountWindowRequest {
    QString blueprintId;
    QString marketType; // blank: the window asks
    QString symbol;
    std::optional<BlueprintTradeMount> initialMount;
    int initialTabIndex = 0;
    QString parentWindowId; // blank: no parent window
};

// Opening the backtest window; it starts the run by itself.
struct BacktestWindowRequest {
    QString blueprintId;
    QString blueprintName;
    QString symbol;
    QString marketType;
    QString contractMode;
    QString interval;
    qint64 startTimeMs = 0;
    qint64 endTimeMs = 0;
    double initialCapital = 0;
    double leverage = 0;
    double margin = 0;
};

// The windows the blueprint lists open: the trade-mount window (after the
// dialog's own confirmations) and the backtest and debug windows. Registered
// by the windows that implement them.
class BlueprintResourceWindows {
public:
    virtual ~BlueprintResourceWindows() = default;
    // The mount dialog's flow: its confirmations, then the window.
    virtual QCoro::Task<> showTradeMountDialog(QObject *context, BlueprintTradeMountWindowRequest request) = 0;
    virtual QCoro::Task<> openTradeMountWindow(QObject *context, BlueprintTradeMountWindowRequest request) = 0;
    virtual QCoro::Task<> openBacktestWindow(BacktestWindowRequest request) = 0;
    virtual QCoro::Task<> openDebugWindow(BacktestWindowRequest request) = 0;
};
