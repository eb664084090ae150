#pragma once

#include "core/shell/chart_tile_bindings.h"
#include "framework/async_mutex.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/mounts/blueprint_trade_mount.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The process-wide store of trade mounts: one observable list, mirrored into
// "mounts.json" in the data folder's "blueprint" folder. After the first read
// the list is the master and the file its copy. Every write replaces the file
// atomically and writes run one after another, each with the list as it is
// when the write starts, so the last write carries the newest list.
class BlueprintTradeMountService : public Service,
                                   public Locatable<BlueprintTradeMountService>,
                                   public BlueprintTradeMountStore {
public:
    static constexpr auto kSchema = "lumtra-blueprint-trade-mounts-v1";
    static constexpr auto kFileName = "mounts.json";
    // Scene-only changes reach the file at most this often.
    static constexpr qint64 kSceneWriteIntervalMs = 5000;

    // The folder of the mounts file; the data folder's "blueprint" (through
    // DatabaseService) when empty.
    explicit BlueprintTradeMountService(QString folder = {});
    ~BlueprintTradeMountService() override;

    const RxList<BlueprintTradeMount> &mounts() const override { return m_mounts; }
    bool loaded() const { return m_loaded; }

    void onInit() override;
    void onClose() override;

    // Reads the file once; concurrent callers share the read. Never fails.
    QCoro::Task<> load();
    // Replaces the mount with the same id in place, else appends it.
    QCoro::Task<> upsert(BlueprintTradeMount mount);
    struct StatusOptions {
        QString lastError;
    };
    QCoro::Task<> updateStatus(QString mountId, BlueprintTradeMountStatus status, StatusOptions options = {});
    // Written at most once per kSceneWriteIntervalMs and not at all when unchanged.
    QCoro::Task<> updateChartVisualScene(QCborMap scene, QString mountId);
    QCoro::Task<> remove(QString mountId);
    QCoro::Task<std::optional<BlueprintTradeMount>> findById(QString mountId);

    // The folder of the mounts file (created when missing).
    QCoro::Task<QString> folder();

private:
    QCoro::Task<> loadInternal();
    // Queues a write of the whole list and awaits it; a failure reaches the caller.
    QCoro::Task<> persist();
    QCoro::Task<> writeNow();
    void scheduleSceneWrite();
    void replaceAt(qsizetype index, BlueprintTradeMount mount);

    QString m_folder;
    RxList<BlueprintTradeMount> m_mounts;
    bool m_loaded = false;
    std::shared_ptr<CompletionEvent> m_pendingLoad;
    AsyncMutex m_writeChain;
    // The file's original text to keep aside before the next write, when it
    // did not read whole.
    std::optional<QByteArray> m_unreadableOriginal;
    qint64 m_lastWriteMs = 0;
    ClockDrivenTimer m_sceneWrite;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
