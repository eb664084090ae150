#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/scene/blueprint_runtime_chart_id_table.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_recent_ring.h"
#include "strategy/scene/blueprint_runtime_chart_thread_local.h"

#include <QHash>

#include <span>
#include <typeinfo>

namespace {

using BlueprintRuntimeChartNodes::Evaluator;

// A type's evaluator and the ports it reads through its node's preparation.
struct Family {
    Evaluator evaluator = nullptr;
    std::span<const char *const> ports;
};

const QHash<QString, Family> &families()
{
    using namespace BlueprintRuntimeChartNodes;
    static const QHash<QString, Family> table{
        {QStringLiteral("chart.color"), {evaluateColor, {}}},
        {QStringLiteral("chart.background"), {evaluateBackground, {}}},
        {QStringLiteral("chart.bar_color"), {evaluateBarColor, {}}},
        {QStringLiteral("chart.plots"), {evaluatePlotNode, PlotPorts::names}},
        {QStringLiteral("strategy.plot_trend_line"), {evaluateTrendLine, {}}},
        {QStringLiteral("chart.fill"), {evaluateFill, FillPorts::names}},
        {QStringLiteral("chart.hline"), {evaluateHLine, {}}},
        {QStringLiteral("chart.levels"), {evaluateLevel, {}}},
        {QStringLiteral("chart.line"), {evaluateLine, {}}},
        {QStringLiteral("chart.box"), {evaluateBox, {}}},
        {QStringLiteral("chart.tables"), {evaluateTable, {}}},
        {QStringLiteral("chart.text"), {evaluateText, {}}},
        {QStringLiteral("chart.shapes"), {evaluateShape, {}}},
        {QStringLiteral("chart.plotchar"), {evaluatePlotChar, PlotCharPorts::names}},
        {QStringLiteral("chart.entry_plot"), {evaluateOrderPlotTemplate, {}}},
        {QStringLiteral("chart.exit_plot"), {evaluateOrderPlotTemplate, {}}},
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
    SCENE_THREAD_LOCAL BlueprintRuntimeChartScene::IdTable<Learnt> learnt;
    const QString &schemaId = node.schemaId();
    Learnt *known = learnt.find(node.id());
    if (known && BlueprintRuntimeValues::sameData(known->schemaId, schemaId))
        return known->evaluator;
    // Bounded: a long session's many documents do not pile up node ids.
    if (!known && learnt.size() >= 512)
        learnt.clear();
    Learnt &entry = known ? *known : learnt[node.id()];
    entry = {schemaId, families().value(schemaId).evaluator};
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
    SCENE_THREAD_LOCAL BlueprintRuntimeChartScene::RecentRing<Recent, 64> recent;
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

namespace BlueprintRuntimeChartNodes {

NodePreparation::NodePreparation(Evaluator evaluator, std::span<const char *const> ports,
                                 const BlueprintNodeSchema &schema, const QList<BlueprintConnection> &incoming)
    : m_evaluator(evaluator)
{
    m_ports.reserve(ports.size());
    for (const char *port : ports)
        m_ports.emplace_back(QString::fromLatin1(port), schema, incoming);
}

namespace {

// What `take` finds in the scalar reads of the connection giving the port's
// value (its source's, asked where the connection found them last), none
// where that connection delivers something else or none delivers.
template <class Take>
auto fromPublished(const BlueprintRuntimePortSources &port, const BlueprintRuntimeInputView &view, const Take &take)
    -> decltype(take(BlueprintRuntimeTypedPorts::ScalarReads()))
{
    for (size_t i = 0; i < port.connections.size(); ++i) {
        const qsizetype connection = port.connections[i];
        if (const BlueprintRuntimeTypedPorts *typed = view.published(connection)) {
            if (auto found = take(typed->scalarReads(port.sourcePorts[i], port.places[i])))
                return found;
        }
        if (view.delivered(connection))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> publishedNumber(const BlueprintRuntimePortSources &port, const BlueprintRuntimeInputView &view)
{
    return fromPublished(port, view,
                         [](const BlueprintRuntimeTypedPorts::ScalarReads &reads) { return reads.asNumber(); });
}

std::optional<bool> publishedTruth(const BlueprintRuntimePortSources &port, const BlueprintRuntimeInputView &view)
{
    return fromPublished(port, view, [](const BlueprintRuntimeTypedPorts::ScalarReads &reads) {
        using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
        return reads.read == Read::plain ? std::optional(reads.number != 0.0) : std::nullopt; // NaN is not 0
    });
}

} // namespace BlueprintRuntimeChartNodes

std::shared_ptr<const BlueprintRuntimeNodePreparation> BlueprintRuntimeChartNodeBuilder::prepare(
    const BlueprintNodeInstance &, const BlueprintNodeSchema &schema, const QList<BlueprintConnection> &incoming)
{
    const Family family = families().value(schema.id);
    if (!family.evaluator)
        return nullptr;
    return std::make_shared<const BlueprintRuntimeChartNodes::NodePreparation>(family.evaluator, family.ports, schema,
                                                                               incoming);
}

QCborMap BlueprintRuntimeChartNodeBuilder::evaluateChartNode(const BlueprintRuntimeNodeCall &call)
{
    // A node of a plan has its evaluator found with the plan.
    if (call.prepared && typeid(*call.prepared) == typeid(BlueprintRuntimeChartNodes::NodePreparation))
        return static_cast<const BlueprintRuntimeChartNodes::NodePreparation &>(*call.prepared).evaluator()(call);
    const Evaluator evaluator = evaluatorOf(call.node);
    if (!evaluator)
        return {{QStringLiteral("_visualUpdated"), false}};
    return evaluator(call);
}
