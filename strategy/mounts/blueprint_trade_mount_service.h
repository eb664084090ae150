#pragma once

#include "framework/async_mutex.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/mounts/blueprint_trade_mount_store.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>
#include <optional>

// The process-wide store of trade mounts: one observable list, mirrored into
// "mounts.json" in the data folder's "blueprint" folder. After the first read
// the list is the master and the file its copy. Every write replaces the file
// atomically and writes run one after another, each with the list as it is
// when the write starts, so the last write carries the newest list. The
// document is gathered on the caller's thread (the scenes shared, not copied)
// and turned into text and written on the store's one writer thread, so a
// large chart scene never stalls a tick. A quit writes what is pending at once.
class BlueprintTradeMountService : public Service,
                                   public Locatable<BlueprintTradeMountService>,
                                   public BlueprintTradeMountStore {
public:
    static constexpr auto kSchema = "lumtra-blueprint-trade-mounts-v1";
    static constexpr auto kFileName = "mounts.json";
    // Scene-only changes reach the file at most this often; a kill -9 loses at
    // most this much of the runtime scene.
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
    // Writes a pending or unfinished write's list now, on this thread (quit
    // and close); nothing when nothing is pending.
    void flushPendingWrite();
    QCoro::Task<> remove(QString mountId);
    QCoro::Task<std::optional<BlueprintTradeMount>> findById(QString mountId);

    // The folder of the mounts file (created when missing).
    QCoro::Task<QString> folder();

private:
    QCoro::Task<> loadInternal();
    // Queues a write of the whole list and awaits it; a failure reaches the caller.
    QCoro::Task<> persist();
    // The whole write of the list as it is now, runnable on any thread.
    std::function<void()> prepareWrite(const QString &dir);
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
    // The folder once resolved, for the synchronous write at quit.
    QString m_resolvedFolder;
    // Writes queued or running; a quit writes again when any is.
    int m_unfinishedWrites = 0;
    QThreadPool m_writer;
    QMetaObject::Connection m_quitHook;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
