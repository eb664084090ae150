#pragma once

#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/model/compiled_blueprint.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QMetaType>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The messages between the backtest replay worker and its caller. They travel
// as JSON-like maps (copied, never shared) in the key order written here.

struct BlueprintBacktestReplayRequest {
    CompiledBlueprint compiled;
    // The run driver's prepared state before the first replayed bar.
    QCborMap runtimeSeed;
    // The same state as a caller in this process holds it, taken instead of
    // runtimeSeed when set: what was read out of its values stays beside
    // them, and values left unmade (long series) are made only if read.
    std::optional<BlueprintRuntimeState> seedState;
    // Bar open times (ms since the epoch); the list index is the bar index.
    QList<qint64> timeline;
    qint64 startIndex = 0;
    qint64 replayBars = 0;
    bool emitProgress = false;
    qint64 progressChunkBars = 1;
    qint64 progressFrameDelayMs = 0;
    bool enableDebugTrace = false;
    bool enableReplayControl = false;
    // Whether a chart shows the run (the backtest window's chart); without
    // one the replay builds no chart scene.
    bool chartWatching = true;

    // The seed state to start from: seedState, else runtimeSeed read.
    BlueprintRuntimeState seed() const;
    QCborMap toJson() const;
    // Throws BlueprintJsonTypeError when a key holds the wrong kind.
    static BlueprintBacktestReplayRequest fromJson(const QCborMap &json);
};

// What the caller drops of a run's messages, handed back to the worker that
// made it: freed on the caller's thread, the worker's allocations would go
// back to the worker's heap under the lock the worker takes for each of its
// own, and both threads would wait on it. The worker lets go of them between
// its slices of bars, a watched run's while its next message's points are
// made; what is handed after its last slice goes with the last of its
// holders, the run's end.
class BlueprintBacktestReplayLeftovers {
public:
    // Any thread; nothing of `values` or `results` is freed here.
    void hand(QList<QCborValue> &&values) { keep(m_values, std::move(values)); }
    void hand(QList<BlueprintRuntimeExecuteResult> &&results) { keep(m_results, std::move(results)); }
    // Frees what was handed so far, on the calling thread.
    void letGo() { take(); }
    // The values handed so far, for the calling thread to free; the results
    // handed go here, on the calling thread.
    QList<QList<QCborValue>> take()
    {
        QList<QList<BlueprintRuntimeExecuteResult>> results; // freed once the lock is released
        QList<QList<QCborValue>> values;
        {
            const std::lock_guard lock(m_mutex);
            values.swap(m_values);
            results.swap(m_results);
        }
        return values;
    }
    bool isEmpty() const
    {
        const std::lock_guard lock(m_mutex);
        return m_values.isEmpty() && m_results.isEmpty();
    }

private:
    template <typename T>
    void keep(QList<QList<T>> &held, QList<T> &&items)
    {
        if (items.isEmpty())
            return;
        const std::lock_guard lock(m_mutex);
        held.append(std::move(items));
    }

    mutable std::mutex m_mutex;
    QList<QList<QCborValue>> m_values;
    QList<QList<BlueprintRuntimeExecuteResult>> m_results;
};

struct BlueprintBacktestReplayProgress {
    // Bars replayed so far, the current one included.
    qint64 processedBars = 0;
    qint64 totalBars = 0;
    // The compact runtime-state update (see BlueprintBacktestReplayCompaction).
    QCborMap runtimeStateDelta;
    // The kept results since the previous progress message, oldest first.
    QList<BlueprintRuntimeExecuteResult> results;
    // With debug traces, the scene's tables after each result's bar, by result
    // (BlueprintRuntimeChartScene::sceneTables): a debug window shows a picked
    // bar's tables, which the scene itself no longer holds. Empty otherwise.
    QList<QCborArray> sceneTables = {};
    // Where the caller hands what its fold drops (a worker's message only).
    std::shared_ptr<BlueprintBacktestReplayLeftovers> leftovers = {};
    // The plots' points since the message before, after the scene patch's
    // (BlueprintRuntimeChartScene::HeldPointTail), for the receiver's scene.
    std::vector<BlueprintRuntimeChartScene::HeldPointTail> pointTails = {};
    // The fills' bands as they changed since the message before, after the
    // scene patch's (BlueprintRuntimeChartScene::HeldBandTail).
    std::vector<BlueprintRuntimeChartScene::HeldBandTail> bandTails = {};

    QCborMap toJson() const;
    static BlueprintBacktestReplayProgress fromJson(const QCborMap &json);
};

Q_DECLARE_METATYPE(BlueprintBacktestReplayProgress)

struct BlueprintBacktestReplayResponse {
    QCborMap finalRuntimeState;
    // The kept results no progress message delivered.
    QList<BlueprintRuntimeExecuteResult> results;
    // Some bars ran while no chart showed the run: the state lacks their
    // drawings, and a chart shown later needs the scene built for it.
    bool sceneMissing = false;

    QCborMap toJson() const;
    static BlueprintBacktestReplayResponse fromJson(const QCborMap &json);
};

// The failure of a cancelled replay (also thrown by the run driver when the
// user stops a run while its data is prepared).
class BlueprintBacktestCancelledException : public std::exception {
public:
    const char *what() const noexcept override { return "BlueprintBacktestCancelledException"; }
};
