#pragma once

#include "framework/app_error.h"
#include "strategy/workspace/blueprint_resource_bindings.h"
#include "strategy/workspace/blueprint_workspace_service.h"

#include <QCborMap>
#include <QSet>
#include <QStringList>

// Scripted stand-ins for the blueprint editor controller, its mount store and
// the trade-mount and backtest windows: they record every call and answer
// from what the test set.
namespace resource_test {

class FakeMountStore final : public BlueprintTradeMountStore {
public:
    const RxList<BlueprintTradeMount> &mounts() const override { return list; }

    std::optional<BlueprintTradeMount> find(const QString &id) const
    {
        for (const BlueprintTradeMount &mount : list.value())
            if (mount.id == id)
                return mount;
        return std::nullopt;
    }
    void upsert(const BlueprintTradeMount &mount)
    {
        list.mutate([&](QList<BlueprintTradeMount> &mounts) {
            for (BlueprintTradeMount &stored : mounts)
                if (stored.id == mount.id) {
                    stored = mount;
                    return;
                }
            mounts.append(mount);
        });
    }
    void setStatus(const QString &id, BlueprintTradeMountStatus status, const QString &lastError = {})
    {
        if (std::optional<BlueprintTradeMount> mount = find(id)) {
            mount->status = status;
            mount->lastError = lastError;
            upsert(*mount);
        }
    }

    RxList<BlueprintTradeMount> list;
};

class FakeBlueprintRoot final : public BlueprintResourceController {
public:
    QCoro::Task<> ensureBlueprintWorkspaceLoaded() override
    {
        ++workspaceLoads;
        co_return;
    }
    BlueprintWorkspaceService *workspace() override { return &workspaceService; }
    BlueprintTradeMountStore *tradeMountService() override { return &store; }
    QString blueprintDisplayName(const BlueprintDocument &document) const override
    {
        const QString display = document.metadata().value(QStringLiteral("displayName")).toString().trimmed();
        return display.isEmpty() ? document.name() : display;
    }
    bool canExportBlueprint(const QString &id) const override { return workspaceService.isLocalBlueprint(id); }
    QCoro::Task<> importBlueprint() override { return record(QStringLiteral("import")); }
    QCoro::Task<> exportBlueprint(QString id) override { return record(QStringLiteral("export ") + id); }
    void deleteBlueprint(const QString &id) override { calls << QStringLiteral("deleteBlueprint ") + id; }
    QCoro::Task<> renameBlueprint(QString id, QString name) override
    {
        return record(QStringLiteral("rename ") + id + QStringLiteral(" ") + name);
    }
    void openBlueprintTab(const QString &id) override { calls << QStringLiteral("openTab ") + id; }
    QCoro::Task<bool> validateBacktestLaunchCompile() override
    {
        calls << QStringLiteral("validateBacktest");
        co_return compiles;
    }
    QCoro::Task<bool> validateBlueprintTradeMountCompile(QString id) override
    {
        calls << QStringLiteral("validateMount ") + id;
        co_return compiles;
    }
    BlueprintExecutionSettings activeExecutionSettings() const override { return execution; }
    QString backtestChartSymbolFor(const QString &) const override { return backtestSymbol; }

    QCoro::Task<bool> startTradeMount(QString id) override
    {
        co_await record(QStringLiteral("start ") + id);
        if (startSucceeds)
            store.setStatus(id, BlueprintTradeMountStatus::running);
        else
            store.setStatus(id, BlueprintTradeMountStatus::error, startError);
        co_return startSucceeds;
    }
    QCoro::Task<> stopTradeMount(QString id) override
    {
        co_await record(QStringLiteral("stop ") + id);
        store.setStatus(id, BlueprintTradeMountStatus::stopped);
    }
    QCoro::Task<> saveTradeMount(BlueprintTradeMount mount) override
    {
        co_await record(QStringLiteral("save ") + mount.id);
        saved << mount;
        store.upsert(mount);
    }
    QCoro::Task<> reloadTradeMountBlueprint(QString id) override { return record(QStringLiteral("reload ") + id); }
    QCoro::Task<> deleteTradeMount(QString id) override
    {
        co_await record(QStringLiteral("deleteMount ") + id);
        store.list.mutate([&](QList<BlueprintTradeMount> &mounts) {
            mounts.removeIf([&](const BlueprintTradeMount &m) { return m.id == id; });
        });
    }

    // Puts documents into the workspace; ids in `market` lie in the market folder.
    void setDocuments(const QList<BlueprintDocument> &documents, const QSet<QString> &market = {})
    {
        workspaceService.marketDirectory = QStringLiteral("/blueprints/market");
        QMap<QString, QString> paths;
        for (const BlueprintDocument &document : documents)
            paths.insert(document.id(), (market.contains(document.id()) ? QStringLiteral("/blueprints/market/")
                                                                        : QStringLiteral("/blueprints/local/"))
                                            + document.id() + QStringLiteral(".json"));
        workspaceService.replaceAll(documents, paths);
    }

    static BlueprintDocument document(const QString &id, const QString &name, const QString &scope = {})
    {
        QCborMap metadata;
        if (!scope.isEmpty())
            metadata.insert(QStringLiteral("marketScope"), scope);
        return BlueprintDocument(id, name, QStringLiteral("1.0.0"), 0, {}, {}, metadata);
    }

    BlueprintWorkspaceService workspaceService;
    FakeMountStore store;
    QStringList calls;
    QSet<QString> failing; // call names ("stop", "start", ...) that throw
    QList<BlueprintTradeMount> saved;
    bool compiles = true;
    bool startSucceeds = true;
    QString startError;
    QString backtestSymbol;
    BlueprintExecutionSettings execution{QStringLiteral("1m"),
                                         QStringLiteral("futures"),
                                         QStringLiteral("USDT"),
                                         1000,
                                         5,
                                         100};
    int workspaceLoads = 0;

private:
    QCoro::Task<> record(QString call)
    {
        calls << call;
        if (failing.contains(call.section(QLatin1Char(' '), 0, 0)))
            throw AppError(QStringLiteral("%1 failed on the runtime").arg(call.section(QLatin1Char(' '), 0, 0)));
        co_return;
    }
};

class RecordingWindows final : public BlueprintResourceWindows {
public:
    QCoro::Task<> showTradeMountDialog(QObject *, BlueprintTradeMountWindowRequest request) override
    {
        dialogs << request;
        co_return;
    }
    QCoro::Task<> openTradeMountWindow(QObject *, BlueprintTradeMountWindowRequest request) override
    {
        mountWindows << request;
        co_return;
    }
    QCoro::Task<> openBacktestWindow(BacktestWindowRequest request) override
    {
        backtests << request;
        co_return;
    }
    QCoro::Task<> openDebugWindow(BacktestWindowRequest request) override
    {
        debugs << request;
        co_return;
    }

    QList<BlueprintTradeMountWindowRequest> dialogs;
    QList<BlueprintTradeMountWindowRequest> mountWindows;
    QList<BacktestWindowRequest> backtests;
    QList<BacktestWindowRequest> debugs;
};

inline BlueprintTradeMount mount(const QString &id, const QString &accountKey, BlueprintTradeMountStatus status,
                                 qint64 updatedAtMs)
{
    BlueprintTradeMount m;
    m.id = id;
    m.accountKey = accountKey;
    m.accountPlatform = QStringLiteral("Binance");
    m.accountName = QStringLiteral("main");
    m.blueprintId = QStringLiteral("bp-grid");
    m.blueprintName = QStringLiteral("Grid");
    m.symbol = QStringLiteral("BTCUSDT");
    m.marketType = BlueprintTradeMountMarketType::futures;
    m.status = status;
    m.updatedAtMs = updatedAtMs;
    return m;
}

} // namespace resource_test
