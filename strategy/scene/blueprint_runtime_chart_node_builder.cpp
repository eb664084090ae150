#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/scene/blueprint_runtime_chart_id_table.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_recent_ring.h"

#include <QHash>

namespace {

using Evaluator = QCborMap (*)(const BlueprintRuntimeNodeCall &);

const QHash<QString, Evaluator> &evaluators()
{
    using namespace BlueprintRuntimeChartNodes;
    static const QHash<QString, Evaluator> table{
        {QStringLiteral("chart.color"), evaluateColor},
        {QStringLiteral("chart.background"), evaluateBackground},
        {QStringLiteral("chart.bar_color"), evaluateBarColor},
        {QStringLiteral("chart.plots"), evaluatePlotNode},
        {QStringLiteral("strategy.plot_trend_line"), evaluateTrendLine},
        {QStringLiteral("chart.fill"), evaluateFill},
        {QStringLiteral("chart.hline"), evaluateHLine},
        {QStringLiteral("chart.levels"), evaluateLevel},
        {QStringLiteral("chart.line"), evaluateLine},
        {QStringLiteral("chart.box"), evaluateBox},
        {QStringLiteral("chart.tables"), evaluateTable},
        {QStringLiteral("chart.text"), evaluateText},
        {QStringLiteral("chart.shapes"), evaluateShape},
        {QStringLiteral("chart.plotchar"), evaluatePlotChar},
        {QStringLiteral("chart.entry_plot"), evaluateOrderPlotTemplate},
        {QStringLiteral("chart.exit_plot"), evaluateOrderPlotTemplate},
    };
    return table;
}

struct Learnt {
    QString schemaId;
    Evaluator evaluator = nullptr;
};

// A node's evaluator, learnt per thread by the plan's own node id: the same
// strings every bar, found without hashing them.
Evaluator learntEvaluator(const BlueprintNodeInstance &node)
{
    thread_local BlueprintRuntimeChartScene::IdTable<Learnt> learnt;
    const QString &schemaId = node.schemaId();
    Learnt *known = learnt.find(node.id());
    if (known && BlueprintRuntimeValues::sameData(known->schemaId, schemaId))
        return known->evaluator;
    // Bounded: a long session's many documents do not pile up node ids.
    if (!known && learnt.size() >= 512)
        learnt.clear();
    Learnt &entry = known ? *known : learnt[node.id()];
    entry = {schemaId, evaluators().value(schemaId)};
    return entry.evaluator;
}

// The same, first asked of the last answers, each holding the strings it
// was given, so the same text data is the same text: a plan asks about its
// nodes in the same order every bar, so the one after the last found is
// found second and most asks cost two comparisons.
Evaluator evaluatorOf(const BlueprintNodeInstance &node)
{
    struct Recent {
        QString nodeId;
        QString schemaId;
        Evaluator evaluator = nullptr;
    };
    // More than a plan's chart nodes (range and breakout hold some 25): a
    // ring fewer than them finds none where the last bar left it.
    thread_local BlueprintRuntimeChartScene::RecentRing<Recent, 64> recent;
    const QString &nodeId = node.id();
    const QString &schemaId = node.schemaId();
    if (const Recent *known = recent.find([&](const Recent &entry) {
            return BlueprintRuntimeValues::sameData(entry.nodeId, nodeId)
                   && BlueprintRuntimeValues::sameData(entry.schemaId, schemaId);
        }))
        return known->evaluator;
    const Evaluator evaluator = learntEvaluator(node);
    recent.replaceOldest() = {nodeId, schemaId, evaluator};
    return evaluator;
}

} // namespace

QCborMap BlueprintRuntimeChartNodeBuilder::evaluateChartNode(const BlueprintRuntimeNodeCall &call)
{
    const Evaluator evaluator = evaluatorOf(call.node);
    if (!evaluator)
        return {{QStringLiteral("_visualUpdated"), false}};
    return evaluator(call);
}
