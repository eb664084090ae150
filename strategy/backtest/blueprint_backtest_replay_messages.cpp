#include "strategy/backtest/blueprint_backtest_replay_messages.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>

using namespace BlueprintJson;

namespace {

qint64 integerOf(const QCborMap &json, const char *key, qint64 fallback)
{
    return optionalInteger(json, QLatin1String(key)).value_or(fallback);
}

bool exactlyTrue(const QCborMap &json, const char *key)
{
    return json.value(QLatin1String(key)).isTrue();
}

// Results travel without their runtime state.
QCborArray writeResults(const QList<BlueprintRuntimeExecuteResult> &results)
{
    QCborArray array;
    for (const BlueprintRuntimeExecuteResult &result : results)
        array.append(result.toJson({.includeRuntimeState = false}));
    return array;
}

} // namespace

BlueprintRuntimeState BlueprintBacktestReplayRequest::seed() const
{
    return seedState ? *seedState : BlueprintRuntimeState::fromJson(runtimeSeed);
}

QCborMap BlueprintBacktestReplayRequest::toJson() const
{
    QCborArray times;
    for (qint64 time : timeline)
        times.append(time);
    QCborMap json;
    json.insert(QStringLiteral("compiled"), compiled.toJson());
    json.insert(QStringLiteral("runtimeSeed"), seedState ? seedState->toJson() : runtimeSeed);
    json.insert(QStringLiteral("timeline"), times);
    json.insert(QStringLiteral("startIndex"), startIndex);
    json.insert(QStringLiteral("replayBars"), replayBars);
    json.insert(QStringLiteral("emitProgress"), emitProgress);
    json.insert(QStringLiteral("progressChunkBars"), progressChunkBars);
    json.insert(QStringLiteral("progressFrameDelayMs"), progressFrameDelayMs);
    json.insert(QStringLiteral("enableDebugTrace"), enableDebugTrace);
    json.insert(QStringLiteral("enableReplayControl"), enableReplayControl);
    json.insert(QStringLiteral("chartWatching"), chartWatching);
    return json;
}

BlueprintBacktestReplayRequest BlueprintBacktestReplayRequest::fromJson(const QCborMap &json)
{
    BlueprintBacktestReplayRequest request;
    request.compiled = CompiledBlueprint::fromJson(mapOrEmpty(json, QStringLiteral("compiled")));
    request.runtimeSeed = mapOrEmpty(json, QStringLiteral("runtimeSeed"));
    for (const QCborValue &time : listOrEmpty(json, QStringLiteral("timeline"))) {
        if (time.isInteger())
            request.timeline.append(time.toInteger());
        else if (time.isDouble())
            request.timeline.append(truncateToInteger(time.toDouble()));
        else
            throw BlueprintJsonTypeError(QStringLiteral("timeline: every bar time must be a number"));
    }
    request.startIndex = integerOf(json, "startIndex", 0);
    request.replayBars = integerOf(json, "replayBars", 0);
    request.emitProgress = exactlyTrue(json, "emitProgress");
    request.progressChunkBars = integerOf(json, "progressChunkBars", 1);
    request.progressFrameDelayMs = integerOf(json, "progressFrameDelayMs", 0);
    request.enableDebugTrace = exactlyTrue(json, "enableDebugTrace");
    request.enableReplayControl = exactlyTrue(json, "enableReplayControl");
    request.chartWatching = !json.value(QStringLiteral("chartWatching")).isFalse();
    return request;
}

QCborMap BlueprintBacktestReplayProgress::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("processedBars"), processedBars);
    json.insert(QStringLiteral("totalBars"), totalBars);
    json.insert(QStringLiteral("runtimeStateDelta"), runtimeStateDelta);
    json.insert(QStringLiteral("results"), writeResults(results));
    if (!sceneTables.isEmpty()) {
        QCborArray tables;
        for (const QCborArray &bar : sceneTables)
            tables.append(bar);
        json.insert(QStringLiteral("sceneTables"), tables);
    }
    if (!pointTails.empty()) {
        // Each point as [time, value, replacesLast].
        QCborArray tails;
        for (const BlueprintRuntimeChartScene::HeldPointTail &tail : pointTails) {
            QCborArray points;
            for (const BlueprintRuntimeChartScene::HeldPointTail::Point &point : tail.points)
                points.append(QCborArray{point.time, point.value, point.replacesLast});
            tails.append(QCborMap{{QStringLiteral("layer"), tail.layerId},
                                  {QStringLiteral("node"), tail.nodeId},
                                  {QStringLiteral("prototype"), tail.prototype},
                                  {QStringLiteral("points"), points}});
        }
        json.insert(QStringLiteral("pointTails"), tails);
    }
    if (!bandTails.empty()) {
        // Each point as [time, upper, lower].
        QCborArray tails;
        for (const BlueprintRuntimeChartScene::HeldBandTail &tail : bandTails) {
            QCborArray points;
            for (const BlueprintRuntimeChartScene::HeldBandTail::Point &point : tail.points)
                points.append(QCborArray{point.time, point.upper, point.lower});
            tails.append(QCborMap{{QStringLiteral("layer"), tail.layerId},
                                  {QStringLiteral("node"), tail.nodeId},
                                  {QStringLiteral("keepFrom"), tail.keepFrom},
                                  {QStringLiteral("cutFrom"), tail.cutFrom},
                                  {QStringLiteral("points"), points}});
        }
        json.insert(QStringLiteral("bandTails"), tails);
    }
    return json;
}

BlueprintBacktestReplayProgress BlueprintBacktestReplayProgress::fromJson(const QCborMap &json)
{
    BlueprintBacktestReplayProgress progress{integerOf(json, "processedBars", 0), integerOf(json, "totalBars", 0),
                                             mapOrEmpty(json, QStringLiteral("runtimeStateDelta")),
                                             readRecords<BlueprintRuntimeExecuteResult>(json,
                                                                                        QStringLiteral("results"))};
    for (const QCborValue &bar : json.value(QStringLiteral("sceneTables")).toArray())
        progress.sceneTables.append(bar.toArray());
    for (const QCborValue &entry : json.value(QStringLiteral("pointTails")).toArray()) {
        const QCborMap tail = entry.toMap();
        BlueprintRuntimeChartScene::HeldPointTail &read = progress.pointTails.emplace_back();
        read.layerId = tail.value(QStringLiteral("layer")).toString();
        read.nodeId = tail.value(QStringLiteral("node")).toString();
        read.prototype = tail.value(QStringLiteral("prototype")).toMap();
        for (const QCborValue &point : tail.value(QStringLiteral("points")).toArray()) {
            const QCborArray fields = point.toArray();
            read.points.push_back({fields.at(0).toInteger(), fields.at(1).toDouble(), fields.at(2).isTrue()});
        }
    }
    for (const QCborValue &entry : json.value(QStringLiteral("bandTails")).toArray()) {
        const QCborMap tail = entry.toMap();
        BlueprintRuntimeChartScene::HeldBandTail &read = progress.bandTails.emplace_back();
        read.layerId = tail.value(QStringLiteral("layer")).toString();
        read.nodeId = tail.value(QStringLiteral("node")).toString();
        read.keepFrom = tail.value(QStringLiteral("keepFrom")).toInteger();
        read.cutFrom = tail.value(QStringLiteral("cutFrom")).toInteger();
        for (const QCborValue &point : tail.value(QStringLiteral("points")).toArray()) {
            const QCborArray fields = point.toArray();
            read.points.push_back({fields.at(0).toInteger(), fields.at(1).toDouble(), fields.at(2).toDouble()});
        }
    }
    return progress;
}

QCborMap BlueprintBacktestReplayResponse::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("finalRuntimeState"), finalRuntimeState);
    json.insert(QStringLiteral("results"), writeResults(results));
    if (sceneMissing)
        json.insert(QStringLiteral("sceneMissing"), true);
    return json;
}

BlueprintBacktestReplayResponse BlueprintBacktestReplayResponse::fromJson(const QCborMap &json)
{
    return {mapOrEmpty(json, QStringLiteral("finalRuntimeState")),
            readRecords<BlueprintRuntimeExecuteResult>(json, QStringLiteral("results")),
            exactlyTrue(json, "sceneMissing")};
}
