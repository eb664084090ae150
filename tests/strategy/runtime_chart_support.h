#pragma once

#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

#include <gtest/gtest.h>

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

// Two runners over the same candles, the second letting its nodes hold their
// writes beside the scene: each node run must answer alike in both, and the
// scenes must match once the held writes are flushed.
struct HeldBesideDirect {
    ChartRunner direct;
    ChartRunner holding;

    explicit HeldBesideDirect(const BacktestCandles &candles)
    {
        direct.useBacktest(candles, 0);
        holding.useBacktest(candles, 0);
        BlueprintRuntimeChartScene::allowHeldWrites(holding.state);
    }
    void atBar(qint64 index)
    {
        direct.atBar(index);
        holding.atBar(index);
    }
    void run(const QString &schemaId, const QCborMap &inputs, const QCborMap &params, qint64 nowMs,
             const QString &nodeId)
    {
        EXPECT_EQ(holding.run(schemaId, inputs, params, false, nowMs, nodeId),
                  direct.run(schemaId, inputs, params, false, nowMs, nodeId));
    }
    // Flushes the held writes and compares the scenes.
    void expectSameScene()
    {
        BlueprintRuntimeChartScene::flushHeldWrites(holding.state);
        EXPECT_EQ(holding.layers(), direct.layers());
    }
};
