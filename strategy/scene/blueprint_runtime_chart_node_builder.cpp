#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include "strategy/scene/blueprint_runtime_chart_node_families.h"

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

} // namespace

QCborMap BlueprintRuntimeChartNodeBuilder::evaluateChartNode(const BlueprintRuntimeNodeCall &call)
{
    const Evaluator evaluator = evaluators().value(call.node.schemaId());
    if (!evaluator)
        return {{QStringLiteral("_visualUpdated"), false}};
    return evaluator(call);
}
