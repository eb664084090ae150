#pragma once

#include "strategy/model/blueprint_document.h"

// A large document that compiles: one OnBar, 20 market-order nodes fed by
// it, 100 kill switches wired into the orders' risk inputs and a lattice of
// Add nodes. Used by the size tests and the compile benchmark.
inline BlueprintDocument generatedBlueprintDocument(int nodeCount = 300, int connectionCount = 800)
{
    constexpr int orderCount = 20;
    constexpr int riskCount = 100;
    const int firstOrder = 1;
    const int firstRisk = firstOrder + orderCount;
    const int firstAdd = firstRisk + riskCount;

    auto id = [](int i) { return QStringLiteral("n_%1").arg(i); };
    QList<BlueprintNodeInstance> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        const QPointF position((i % 20) * 240.0, (i / 20) * 160.0);
        if (i == 0) {
            nodes.append(BlueprintNodeInstance(id(i), QStringLiteral("event.on_bar"), position));
        } else if (i < firstRisk) {
            QCborMap params;
            params.insert(QStringLiteral("side"), QStringLiteral("buy"));
            params.insert(QStringLiteral("qty"), 1.5);
            nodes.append(BlueprintNodeInstance(id(i), QStringLiteral("order.place_market"), position, {}, params));
        } else if (i < firstAdd) {
            nodes.append(BlueprintNodeInstance(id(i), QStringLiteral("risk.kill_switch"), position));
        } else {
            nodes.append(BlueprintNodeInstance(id(i), QStringLiteral("tool.add"), position));
        }
    }

    QList<BlueprintConnection> connections;
    auto connect = [&](int from, const char *fromPort, int to, const char *toPort, BlueprintFlowKind kind) {
        if (connections.size() < connectionCount && from < nodeCount && to < nodeCount) {
            connections.append(BlueprintConnection(QStringLiteral("e_%1").arg(connections.size() + 1), id(from),
                                                   QLatin1String(fromPort), id(to), QLatin1String(toPort), kind));
        }
    };
    for (int order = firstOrder; order < firstRisk; ++order)
        connect(0, "out", order, "eventIn", BlueprintFlowKind::event);
    for (int add = firstAdd + 1; add < nodeCount; ++add) {
        connect(add - 1, "value", add, "a", BlueprintFlowKind::data);
        if (add - 2 >= firstAdd)
            connect(add - 2, "value", add, "b", BlueprintFlowKind::data);
    }
    // Distinct risk/order pairs, spread so that every order and every risk
    // node gets a link before any pair repeats an order.
    for (int k = 0; k < riskCount * orderCount; ++k) {
        const int risk = k % riskCount;
        connect(firstRisk + risk, "intent", firstOrder + (k / riskCount + risk) % orderCount, "riskInputs",
                BlueprintFlowKind::data);
    }
    return BlueprintDocument(QStringLiteral("bp_generated"), QStringLiteral("Generated"), QStringLiteral("1.0.0"),
                             1'700'000'000'000, nodes, connections, {});
}
