#include "strategy/mounts/blueprint_trade_mount_service.h"

#include "core/shell/log_service.h"
#include "core/storage/atomic_file.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "strategy/codec/blueprint_package_json.h"
#include "strategy/model/blueprint_json.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// "Blueprint mounted: Grid on BTCUSDT (Main)" in the runtime log, in the trader's language.
void logMount(const BlueprintTradeMount &mount, bool mounted)
{
    RuntimeLogEntry entry;
    entry.timeMs = Clock::current().nowMs();
    entry.level = QStringLiteral("info");
    entry.source = mount.accountPlatform;
    entry.setMessage(mounted ? QStringLiteral("runtime_log_blueprint_mounted")
                             : QStringLiteral("runtime_log_blueprint_unmounted"),
                     {{QStringLiteral("blueprint"), mount.blueprintName},
                      {QStringLiteral("symbol"), mount.symbol},
                      {QStringLiteral("account"), mount.accountName}});
    LogService::add(entry);
}

struct ReadOutcome {
    QList<BlueprintTradeMount> mounts;
    bool whole = true; // false when the text or a record did not read
};

// Lenient read: a record that does not read is skipped (with a debug line)
// instead of emptying the list.
ReadOutcome readMountsText(const QByteArray &bytes)
{
    ReadOutcome outcome;
    QCborValue root;
    try {
        root = BlueprintJson::decode(bytes);
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("加载蓝图挂载实例失败: ") + QString::fromUtf8(error.what()));
        outcome.whole = false;
        return outcome;
    }
    QCborArray records;
    if (root.isMap()) {
        const QCborValue list = root.toMap().value(QStringLiteral("mounts"));
        if (list.isArray()) {
            records = list.toArray();
        } else if (!BlueprintJson::isAbsent(list)) {
            debugPrint(QStringLiteral("加载蓝图挂载实例失败: \"mounts\" is not a list"));
            outcome.whole = false;
        }
    } else if (root.isArray()) {
        records = root.toArray();
    }
    for (const QCborValue &record : records) {
        if (!record.isMap()) {
            outcome.whole = false;
            continue;
        }
        try {
            BlueprintTradeMount mount = BlueprintTradeMount::fromJson(record.toMap());
            if (!mount.id.trimmed().isEmpty())
                outcome.mounts.append(std::move(mount));
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("加载蓝图挂载实例失败: ") + QString::fromUtf8(error.what()));
            outcome.whole = false;
        }
    }
    return outcome;
}

} // namespace

BlueprintTradeMountService::BlueprintTradeMountService(QString folder) : m_folder(std::move(folder))
{
    // One writer thread: file writes keep their order.
    m_writer.setMaxThreadCount(1);
    // A normal quit loses nothing that is waiting for its coalesced write.
    if (auto *app = QCoreApplication::instance())
        m_quitHook = QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { flushPendingWrite(); });
}

BlueprintTradeMountService::~BlueprintTradeMountService()
{
    QObject::disconnect(m_quitHook);
    *m_alive = false;
    m_writer.waitForDone();
}

void BlueprintTradeMountService::onInit()
{
    runDetached(load());
}

void BlueprintTradeMountService::onClose()
{
    flushPendingWrite();
}

void BlueprintTradeMountService::flushPendingWrite()
{
    if (!m_sceneWrite.isActive() && m_unfinishedWrites == 0)
        return;
    m_sceneWrite.cancel();
    if (m_resolvedFolder.isEmpty())
        return; // the folder never resolved: no write could have started either
    // A write on the writer thread ends first, so this one lands last.
    m_writer.waitForDone();
    try {
        prepareWrite(m_resolvedFolder)();
        m_unreadableOriginal.reset();
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("写入蓝图挂载实例失败: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QString> BlueprintTradeMountService::folder()
{
    if (!m_folder.isEmpty()) {
        const QString folder = m_folder; // a copy: co_return must not move the member out
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
        m_resolvedFolder = folder;
        co_return folder;
    }
    const std::shared_ptr<bool> alive = m_alive;
    auto made = DatabaseService::to().ensureDataSubdirectory(QStringLiteral("blueprint"));
    const QString folder = co_await std::move(made);
    if (*alive)
        m_resolvedFolder = folder;
    co_return folder;
}

QCoro::Task<> BlueprintTradeMountService::load()
{
    if (m_loaded)
        co_return;
    if (m_pendingLoad) {
        const std::shared_ptr<CompletionEvent> pending = m_pendingLoad;
        co_await *pending;
        co_return;
    }
    const std::shared_ptr<CompletionEvent> pending = std::make_shared<CompletionEvent>();
    m_pendingLoad = pending;
    const std::shared_ptr<bool> alive = m_alive;
    co_await loadInternal();
    if (*alive)
        m_pendingLoad.reset();
    pending->complete();
}

QCoro::Task<> BlueprintTradeMountService::loadInternal()
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<BlueprintTradeMount> mounts;
    try {
        auto resolving = folder();
        const QString dir = co_await std::move(resolving);
        if (!*alive)
            co_return;
        QFile file(QDir(dir).filePath(QString::fromLatin1(kFileName)));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            if (!bytes.trimmed().isEmpty()) {
                ReadOutcome outcome = readMountsText(bytes);
                mounts = std::move(outcome.mounts);
                if (!outcome.whole)
                    m_unreadableOriginal = bytes;
            }
        }
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("加载蓝图挂载实例失败: ") + QString::fromUtf8(error.what()));
    }
    if (!*alive)
        co_return;
    m_mounts.set(mounts);
    m_loaded = true;
}

void BlueprintTradeMountService::replaceAt(qsizetype index, BlueprintTradeMount mount)
{
    m_mounts.mutate([&](QList<BlueprintTradeMount> &list) { list[index] = std::move(mount); });
}

QCoro::Task<> BlueprintTradeMountService::upsert(BlueprintTradeMount mount)
{
    co_await load();
    const QList<BlueprintTradeMount> &list = m_mounts.value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size() && index < 0; ++i)
        if (list[i].id == mount.id)
            index = i;
    if (index >= 0) {
        replaceAt(index, std::move(mount));
    } else {
        logMount(mount, true);
        m_mounts.mutate([&](QList<BlueprintTradeMount> &all) { all.append(std::move(mount)); });
    }
    co_await persist();
}

QCoro::Task<> BlueprintTradeMountService::updateStatus(QString mountId, BlueprintTradeMountStatus status,
                                                       StatusOptions options)
{
    co_await load();
    const QList<BlueprintTradeMount> &list = m_mounts.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != mountId)
            continue;
        const qint64 now = Clock::current().nowMs();
        BlueprintTradeMount next = list[i].copyWith(
            {.lastError = options.lastError, .status = status, .updatedAtMs = now});
        if (status == BlueprintTradeMountStatus::running)
            next.startedAtMs = now;
        if (status == BlueprintTradeMountStatus::stopped || status == BlueprintTradeMountStatus::error)
            next.stoppedAtMs = now;
        replaceAt(i, std::move(next));
        co_await persist();
        co_return;
    }
}

QCoro::Task<> BlueprintTradeMountService::updateChartVisualScene(QCborMap scene, QString mountId)
{
    co_await load();
    const QList<BlueprintTradeMount> &list = m_mounts.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != mountId)
            continue;
        if (list[i].chartVisualScene == scene)
            co_return;
        // Shared, not copied: the text is made only when the file is written.
        m_mounts.mutate([&](QList<BlueprintTradeMount> &all) { all[i].chartVisualScene = std::move(scene); });
        scheduleSceneWrite();
        co_return;
    }
}

void BlueprintTradeMountService::scheduleSceneWrite()
{
    if (m_sceneWrite.isActive())
        return; // the pending write takes the newest list when it starts
    const qint64 wait = std::max<qint64>(0, m_lastWriteMs + kSceneWriteIntervalMs - Clock::current().nowMs());
    const std::shared_ptr<bool> alive = m_alive;
    m_sceneWrite.startSingleShot(std::chrono::milliseconds(wait), [this, alive] {
        if (*alive)
            runDetached(ignoreFailure(persist()));
    });
}

QCoro::Task<> BlueprintTradeMountService::remove(QString mountId)
{
    co_await load();
    for (const BlueprintTradeMount &mount : m_mounts.value())
        if (mount.id == mountId)
            logMount(mount, false);
    m_mounts.mutate([&](QList<BlueprintTradeMount> &list) {
        list.removeIf([&](const BlueprintTradeMount &mount) { return mount.id == mountId; });
    });
    co_await persist();
}

QCoro::Task<std::optional<BlueprintTradeMount>> BlueprintTradeMountService::findById(QString mountId)
{
    co_await load();
    for (const BlueprintTradeMount &mount : m_mounts.value())
        if (mount.id == mountId)
            co_return mount;
    co_return std::nullopt;
}

QCoro::Task<> BlueprintTradeMountService::persist()
{
    const std::shared_ptr<bool> alive = m_alive;
    ++m_unfinishedWrites;
    auto held = co_await m_writeChain.lock();
    if (!*alive)
        co_return;
    // This write carries every scene change made so far.
    m_sceneWrite.cancel();
    std::exception_ptr failure;
    try {
        auto resolving = folder();
        const QString dir = co_await std::move(resolving);
        if (!*alive)
            co_return;
        QFuture<std::exception_ptr> written = QtConcurrent::run(&m_writer, [write = prepareWrite(dir)] {
            try {
                write();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
        failure = co_await written;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    --m_unfinishedWrites;
    if (!failure)
        m_unreadableOriginal.reset();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            debugPrint(QStringLiteral("写入蓝图挂载实例失败: ") + QString::fromUtf8(error.what()));
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

std::function<void()> BlueprintTradeMountService::prepareWrite(const QString &dir)
{
    const qint64 now = Clock::current().nowMs();
    QCborArray records;
    for (const BlueprintTradeMount &mount : m_mounts.value())
        records.append(mount.toJson());
    QCborMap document;
    document.insert(QStringLiteral("schema"), QString::fromLatin1(kSchema));
    document.insert(QStringLiteral("updatedAtMs"), now);
    document.insert(QStringLiteral("mounts"), records);
    m_lastWriteMs = now;
    // Cleared only once kept aside (the caller's part), so a failed write keeps it for the next.
    return [dir, now, document = std::move(document), original = m_unreadableOriginal] {
        if (original) {
            // Kept aside once, so what did not read can still be recovered by hand.
            AtomicFile::write(QDir(dir).filePath(QStringLiteral("mounts.invalid.%1.json").arg(now)), *original);
        }
        AtomicFile::write(QDir(dir).filePath(QString::fromLatin1(kFileName)), BlueprintPackageJson::indented(document));
    };
}
