#pragma once

#include "strategy/backtest/blueprint_backtest_replay_messages.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QThread;
class BlueprintBacktestReplayWorker;

// A replay that could not start or failed in its worker; the text says why.
class BlueprintBacktestReplayError : public std::runtime_error {
public:
    explicit BlueprintBacktestReplayError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The caller's side of pause and resume: which control message, if any, to
// send for a wanted state. The same message is never sent twice in a row, a
// resume the user has not asked for is held back, and a wanted state waits
// until the worker's control handle is known.
class BlueprintBacktestReplayControlDispatch {
public:
    enum class Target { Running, Paused };

    // "pause" or "resume" when a message goes out now.
    std::optional<QString> pause();
    std::optional<QString> resume();
    // The worker's control handle is known: the pending target, if any, goes out.
    std::optional<QString> handleReady();
    void reset() { *this = {}; }

private:
    std::optional<QString> dispatch(Target target);

    bool m_handleReady = false;
    bool m_pauseRequested = false;
    std::optional<Target> m_pending;
    std::optional<Target> m_lastSent;
};

// Replays a compiled blueprint over historical bars on a worker thread, so
// the user interface stays responsive. One replay at a time; it can be paused
// between two slices of bars (BlueprintBacktestReplay::kSlice), resumed and
// cancelled. The worker gets the request by value
// and answers with queued messages only; every run has a generation number,
// and messages of a run that was cancelled or has ended are dropped.
class BlueprintBacktestIsolateService : public QObject {
    Q_OBJECT

public:
    using ProgressCallback = std::function<void(const BlueprintBacktestReplayProgress &)>;

    explicit BlueprintBacktestIsolateService(QObject *parent = nullptr);
    // Stops a running worker and waits for its thread.
    ~BlueprintBacktestIsolateService() override;

    // Completes with the worker's final response. `onProgress` runs on this
    // object's thread once per progress message, in order, never after the
    // task completed. Throws BlueprintBacktestReplayError when a run is in
    // progress or the worker failed, BlueprintBacktestCancelledException when
    // cancelled.
    QCoro::Task<BlueprintBacktestReplayResponse> runReplay(BlueprintBacktestReplayRequest request,
                                                           ProgressCallback onProgress = {});
    // Allowed at any time; a pause asked while idle reaches the next run.
    void pauseReplay();
    void resumeReplay();
    // Whether a chart shows the running replay (see the replay's hooks):
    // reaches the run between two slices; nothing while idle.
    void setChartWatching(bool watching);
    // Fails the pending run at once; the worker stops before its next slice and
    // nothing it sends afterwards reaches the caller.
    void cancelReplay();
    // Drops a pause or resume asked while idle, so that it does not reach the
    // next run (the caller's run ended before the worker took it).
    void forgetIdleControl();

    bool isRunning() const { return m_run != nullptr; }
    // Worker threads that have not ended yet (a cancelled one winds down).
    bool hasWorkerThreads() const { return !m_workers.isEmpty(); }

private:
    struct Run;
    struct WorkerThread {
        QThread *thread;
        BlueprintBacktestReplayWorker *worker;
    };

    void handleProgress(quint64 generation, const BlueprintBacktestReplayProgress &progress);
    void handleReply(quint64 generation, const QCborMap &message);
    void handleError(quint64 generation, const QString &error);
    void handleExit(quint64 generation);
    void settle(const QCborMap &payload);
    void fail(std::exception_ptr failure);
    void send(const std::optional<QString> &control);
    void cleanupReplayTask();
    static void stopWorker(const WorkerThread &worker);
    bool isCurrent(quint64 generation) const;

    std::shared_ptr<Run> m_run;
    quint64 m_generation = 0;
    BlueprintBacktestReplayControlDispatch m_control;
    QList<WorkerThread> m_workers;
};

// Runs one replay on its own thread (internal to the service). It sends the
// service "progress" messages and one "done", or failed; control messages
// ("pause", "resume") arrive through applyControl and act between slices.
class BlueprintBacktestReplayWorker : public QObject {
    Q_OBJECT

public:
    BlueprintBacktestReplayWorker(quint64 generation, BlueprintBacktestReplayRequest request, bool startPaused);
    ~BlueprintBacktestReplayWorker() override;

    Q_INVOKABLE void start();
    // "pause", "resume", "chartShown" or "chartHidden"; anything else is ignored.
    Q_INVOKABLE void applyControl(const QString &type);
    // Ends the replay before its next slice (also from a pause).
    Q_INVOKABLE void stop();
    // Said from the sender's thread once it has queued one of the calls above:
    // between slices the worker turns its event loop only when one waits.
    void noteQueuedControl() { m_controlQueued.store(true, std::memory_order_release); }

signals:
    // Progress goes as it is: its lists and maps are the worker's no more.
    void progressed(quint64 generation, const BlueprintBacktestReplayProgress &progress);
    void reply(quint64 generation, const QCborMap &message);
    void failed(quint64 generation, const QString &error);

private:
    QCoro::Task<> replay();
    QCoro::Task<> betweenSlices();
    void setReplayPaused(bool paused);
    void finish();

    quint64 m_generation;
    BlueprintBacktestReplayRequest m_request;
    bool m_paused = false;
    bool m_stopped = false;
    bool m_chartWatching = true;
    std::atomic<bool> m_controlQueued = false;
    // What the caller's fold dropped of this run's messages, let go of here.
    std::shared_ptr<BlueprintBacktestReplayLeftovers> m_leftovers =
        std::make_shared<BlueprintBacktestReplayLeftovers>();
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};
