#include "strategy/backtest/blueprint_backtest_isolate_service.h"

#include "framework/async_event.h"
#include "framework/clock.h"
#include "framework/heap_release.h"
#include "strategy/backtest/blueprint_backtest_replay.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

const QString kAlreadyRunning = QStringLiteral("已有回测任务正在执行，无法重复启动。");
const QString kAbnormalExit = QStringLiteral("回测进程异常退出");

QCborMap envelope(const QString &type, const QCborMap &payload)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
}

// One turn of the worker's event loop, so queued control messages are handled.
QCoro::Task<> yieldToEventLoop()
{
    AsyncEvent turned;
    QTimer::singleShot(0, [&turned] { turned.set(); });
    co_await turned.wait();
}

} // namespace

// --- control dispatch -------------------------------------------------------

std::optional<QString> BlueprintBacktestReplayControlDispatch::pause()
{
    m_pauseRequested = true;
    return dispatch(Target::Paused);
}

std::optional<QString> BlueprintBacktestReplayControlDispatch::resume()
{
    if (!m_pauseRequested)
        return std::nullopt;
    m_pauseRequested = false;
    return dispatch(Target::Running);
}

std::optional<QString> BlueprintBacktestReplayControlDispatch::handleReady()
{
    m_handleReady = true;
    if (!m_pending)
        return std::nullopt;
    return dispatch(*m_pending);
}

std::optional<QString> BlueprintBacktestReplayControlDispatch::dispatch(Target target)
{
    if (m_pauseRequested && target == Target::Running) {
        m_pending = m_lastSent == Target::Paused ? std::nullopt : std::optional(Target::Paused);
        return std::nullopt;
    }
    if (!m_handleReady) {
        m_pending = target;
        return std::nullopt;
    }
    m_pending.reset();
    if (m_lastSent == target)
        return std::nullopt;
    m_lastSent = target;
    return target == Target::Paused ? QStringLiteral("pause") : QStringLiteral("resume");
}

// --- service ----------------------------------------------------------------

struct BlueprintBacktestIsolateService::Run {
    quint64 generation = 0;
    ProgressCallback onProgress;
    AsyncEvent settled;
    QCborMap payload;
    std::exception_ptr failure;
    BlueprintBacktestReplayWorker *worker = nullptr;
};

BlueprintBacktestIsolateService::BlueprintBacktestIsolateService(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<BlueprintBacktestReplayProgress>();
}

BlueprintBacktestIsolateService::~BlueprintBacktestIsolateService()
{
    if (m_run)
        fail(std::make_exception_ptr(BlueprintBacktestCancelledException()));
    for (const WorkerThread &worker : std::exchange(m_workers, {})) {
        worker.thread->disconnect(this);
        stopWorker(worker);
        worker.thread->wait();
        delete worker.worker;
        delete worker.thread;
    }
}

QCoro::Task<BlueprintBacktestReplayResponse> BlueprintBacktestIsolateService::runReplay(
    BlueprintBacktestReplayRequest request, ProgressCallback onProgress)
{
    if (m_run)
        throw BlueprintBacktestReplayError(kAlreadyRunning);
    auto run = std::make_shared<Run>();
    run->generation = ++m_generation;
    run->onProgress = std::move(onProgress);
    m_run = run;

    const quint64 generation = run->generation;
    const bool control = request.enableReplayControl;
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("blueprint_backtest_replay"));
    // The worker object takes queued control messages from its creation on,
    // so its control handle is known now; a pause asked before this run
    // starts it paused, held before its first bar.
    const bool startPaused = control && m_control.handleReady() == QStringLiteral("pause");
    auto *worker = new BlueprintBacktestReplayWorker(generation, std::move(request), startPaused);
    worker->moveToThread(thread);
    run->worker = worker;
    connect(thread, &QThread::started, worker, &BlueprintBacktestReplayWorker::start);
    connect(worker, &BlueprintBacktestReplayWorker::progressed, this, &BlueprintBacktestIsolateService::handleProgress);
    connect(worker, &BlueprintBacktestReplayWorker::reply, this, &BlueprintBacktestIsolateService::handleReply);
    connect(worker, &BlueprintBacktestReplayWorker::failed, this, &BlueprintBacktestIsolateService::handleError);
    connect(thread, &QThread::finished, this, [this, thread, generation] {
        handleExit(generation);
        for (qsizetype i = 0; i < m_workers.size(); ++i) {
            if (m_workers.at(i).thread == thread) {
                delete m_workers.takeAt(i).worker;
                break;
            }
        }
        thread->deleteLater();
    });
    m_workers.append({thread, worker});
    thread->start();

    // Nothing of `this` is touched after the wait: the service may be gone.
    co_await run->settled.wait();
    if (run->failure)
        std::rethrow_exception(run->failure);
    co_return BlueprintBacktestReplayResponse::fromJson(run->payload);
}

void BlueprintBacktestIsolateService::pauseReplay()
{
    send(m_control.pause());
}

void BlueprintBacktestIsolateService::resumeReplay()
{
    send(m_control.resume());
}

void BlueprintBacktestIsolateService::setChartWatching(bool watching)
{
    send(watching ? QStringLiteral("chartShown") : QStringLiteral("chartHidden"));
}

void BlueprintBacktestIsolateService::cancelReplay()
{
    if (!m_run) {
        forgetIdleControl();
        return;
    }
    fail(std::make_exception_ptr(BlueprintBacktestCancelledException()));
}

void BlueprintBacktestIsolateService::forgetIdleControl()
{
    if (!m_run)
        m_control.reset();
}

bool BlueprintBacktestIsolateService::isCurrent(quint64 generation) const
{
    return m_run && m_run->generation == generation;
}

void BlueprintBacktestIsolateService::handleProgress(quint64 generation,
                                                     const BlueprintBacktestReplayProgress &progress)
{
    if (isCurrent(generation) && m_run->onProgress)
        m_run->onProgress(progress);
}

void BlueprintBacktestIsolateService::handleReply(quint64 generation, const QCborMap &message)
{
    if (!isCurrent(generation))
        return;
    const QCborValue payload = message.value(QStringLiteral("payload"));
    settle(payload.isMap() ? payload.toMap() : message);
}

void BlueprintBacktestIsolateService::handleError(quint64 generation, const QString &error)
{
    if (isCurrent(generation))
        fail(std::make_exception_ptr(BlueprintBacktestReplayError(error)));
}

void BlueprintBacktestIsolateService::handleExit(quint64 generation)
{
    if (isCurrent(generation))
        fail(std::make_exception_ptr(BlueprintBacktestReplayError(kAbnormalExit)));
}

void BlueprintBacktestIsolateService::settle(const QCborMap &payload)
{
    const std::shared_ptr<Run> run = m_run;
    run->payload = payload;
    cleanupReplayTask();
    run->settled.set();
}

// A failure of a run that has not ended; the worker is told to stop (it may
// be between bars, paused, or already done).
void BlueprintBacktestIsolateService::fail(std::exception_ptr failure)
{
    const std::shared_ptr<Run> run = m_run;
    run->failure = std::move(failure);
    for (const WorkerThread &worker : std::as_const(m_workers)) {
        if (worker.worker == run->worker)
            stopWorker(worker);
    }
    cleanupReplayTask();
    run->settled.set();
}

void BlueprintBacktestIsolateService::send(const std::optional<QString> &control)
{
    if (control && m_run) {
        QMetaObject::invokeMethod(m_run->worker, "applyControl", Qt::QueuedConnection, Q_ARG(QString, *control));
        m_run->worker->noteQueuedControl();
    }
}

void BlueprintBacktestIsolateService::cleanupReplayTask()
{
    m_run.reset();
    m_control.reset();
}

void BlueprintBacktestIsolateService::stopWorker(const WorkerThread &worker)
{
    worker.thread->requestInterruption();
    QMetaObject::invokeMethod(worker.worker, "stop", Qt::QueuedConnection);
    worker.worker->noteQueuedControl();
}

// --- worker -----------------------------------------------------------------

struct BlueprintBacktestReplayWorker::Gate {
    AsyncEvent released;
};

BlueprintBacktestReplayWorker::BlueprintBacktestReplayWorker(quint64 generation, BlueprintBacktestReplayRequest request,
                                                             bool startPaused)
    : m_generation(generation), m_request(std::move(request)), m_chartWatching(m_request.chartWatching)
{
    setReplayPaused(startPaused);
}

BlueprintBacktestReplayWorker::~BlueprintBacktestReplayWorker() = default;

void BlueprintBacktestReplayWorker::start()
{
    QCoro::connect(replay(), this, [] {});
}

void BlueprintBacktestReplayWorker::applyControl(const QString &type)
{
    if (type == QLatin1String("pause"))
        setReplayPaused(true);
    else if (type == QLatin1String("resume"))
        setReplayPaused(false);
    else if (type == QLatin1String("chartShown") || type == QLatin1String("chartHidden"))
        m_chartWatching = type == QLatin1String("chartShown");
}

void BlueprintBacktestReplayWorker::stop()
{
    m_stopped = true;
    setReplayPaused(false);
}

void BlueprintBacktestReplayWorker::setReplayPaused(bool paused)
{
    if (paused && !m_paused) {
        m_paused = true;
        if (!m_gate || m_gate->released.isSet())
            m_gate = std::make_shared<Gate>();
    } else if (!paused && m_paused) {
        m_paused = false;
        if (m_gate)
            std::exchange(m_gate, {})->released.set();
    }
}

QCoro::Task<> BlueprintBacktestReplayWorker::betweenSlices()
{
    // A watched run's are let go of as its next message's points are made.
    if (!m_chartWatching)
        m_leftovers->letGo();
    // A turn of the loop costs more than a slice's bars when nothing waits in it.
    if (m_request.enableReplayControl && m_controlQueued.exchange(false, std::memory_order_acq_rel))
        co_await yieldToEventLoop();
    while (m_paused && m_gate && !m_gate->released.isSet()) {
        const std::shared_ptr<Gate> gate = m_gate;
        co_await gate->released.wait();
    }
    if (m_stopped || QThread::currentThread()->isInterruptionRequested())
        throw BlueprintBacktestCancelledException();
}

QCoro::Task<> BlueprintBacktestReplayWorker::replay()
{
    const qint64 delayMs = std::max<qint64>(m_request.progressFrameDelayMs, 0);
    BlueprintBacktestReplay::Hooks hooks;
    hooks.betweenSlices = [this] { return betweenSlices(); };
    hooks.takeSpent = [this] { return m_leftovers->take(); };
    // A caller that can steer the run can show or hide its chart while it runs.
    if (m_request.enableReplayControl)
        hooks.chartWatching = [this] { return m_chartWatching; };
    hooks.onProgress = [this, delayMs](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        progress.leftovers = m_leftovers;
        emit progressed(m_generation, progress);
        if (delayMs > 0)
            co_await Clock::current().sleep(std::chrono::milliseconds(delayMs));
    };
    // The run's state and scene are gone with it: a long run's memory goes
    // back before the caller hears the run has ended. Handed back later, it
    // would take with it what the caller frees meanwhile (the last run's
    // history, as the next run starts), which that run's own would have reused.
    const bool longRun = m_request.timeline.size() >= BlueprintBacktestReplay::kBarsWorthReleasing;
    const auto handBackHeap = [this, longRun] {
        m_leftovers->letGo();
        if (longRun)
            releaseFreedHeap();
    };
    try {
        const BlueprintBacktestReplayResponse response = co_await BlueprintBacktestReplay::run(std::move(m_request),
                                                                                               std::move(hooks));
        const QCborMap done = envelope(QStringLiteral("done"), response.toJson());
        handBackHeap();
        emit reply(m_generation, done);
    } catch (const BlueprintBacktestCancelledException &) {
        // The caller has already failed the run and drops anything later.
        handBackHeap();
    } catch (const std::exception &error) {
        handBackHeap();
        emit failed(m_generation, QString::fromUtf8(error.what()));
    } catch (...) {
        handBackHeap();
        emit failed(m_generation, QStringLiteral("unknown error"));
    }
    finish();
}

// Hands the object back to the caller's thread (which deletes it) and ends
// this thread's loop.
void BlueprintBacktestReplayWorker::finish()
{
    QThread *own = QThread::currentThread();
    moveToThread(QCoreApplication::instance()->thread());
    own->quit();
}
