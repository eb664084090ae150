#pragma once

#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

// Evaluates chart nodes through the real scene builder on one shared state.
struct ChartRunner {
    RuntimeHarness harness;
    BlueprintRuntimeChartNodeBuilder builder;
    BlueprintRuntimeState state;
    QString mode = QStringLiteral("backtest");
    BlueprintRuntimeMarketSnapshot snapshot;
    BlueprintRuntimeGatewayContext gateway;

    QCborMap run(const QString &schemaId, const QCborMap &inputs, const QCborMap &params = {}, bool eventActive = false,
                 qint64 nowMs = 1'700'000'000'000, const QString &nodeId = QStringLiteral("n1"))
    {
        const BlueprintNodeSchema schema{.id = schemaId};
        const BlueprintNodeInstance node(nodeId, schemaId, {}, {}, params);
        const BlueprintRuntimeNodeCall call{
            harness.service.extensions(), eventActive, gateway, inputs, snapshot, node, nowMs, mode, state, schema};
        return builder.evaluateChartNode(call);
    }

    // A replay over the candles at the bar index.
    void useBacktest(const BacktestCandles &candles, qint64 index)
    {
        const QCborMap seed = candles.runtimeSeed();
        for (auto it = seed.cbegin(); it != seed.cend(); ++it)
            state.insert(it.key().toString(), it.value());
        atBar(index);
    }
    void atBar(qint64 index) { state.insert(QStringLiteral("backtest.index"), index); }

    QCborArray layers() const
    {
        return state.value(BlueprintRuntimeChartScene::sceneKey()).toMap().value(QStringLiteral("layers")).toArray();
    }
    QStringList layerIds() const
    {
        QStringList ids;
        for (const QCborValue &layer : layers())
            ids.append(layer.toMap().value(QStringLiteral("id")).toString());
        return ids;
    }
    QCborMap node(const QString &layerId, const QString &nodeId = QStringLiteral("n1")) const
    {
        return BlueprintRuntimeChartScene::findNode(state, layerId, nodeId).value_or(QCborMap());
    }
    QCborArray list(const QString &layerId, const char *field, const QString &nodeId = QStringLiteral("n1")) const
    {
        return node(layerId, nodeId).value(QLatin1String(field)).toArray();
    }
};

// Inputs with the given ports marked connected.
inline QCborMap connected(QCborMap inputs)
{
    QCborArray ports;
    for (auto it = inputs.cbegin(); it != inputs.cend(); ++it)
        ports.append(it.key());
    inputs.insert(QStringLiteral("__connectedPorts"), ports);
    return inputs;
}

inline qint64 anchorValue(const QCborValue &anchor)
{
    return anchor.toMap().value(QStringLiteral("value")).toInteger();
}
