#include "strategy/compiler/blueprint_compiler_service.h"

#include "strategy/compiler/blueprint_compiler_issue_builder.h"

#include <QSet>

#include <vector>

using namespace BlueprintCompilerIssues;

namespace {

const QString intentPort = QStringLiteral("intent");
const QString riskInputsPort = QStringLiteral("riskInputs");

bool isOrderCategory(const BlueprintNodeSchema &schema)
{
    return schema.category == BlueprintNodeCategory::order || schema.category == BlueprintNodeCategory::function;
}

// Older documents named some input ports differently.
QString normalizeLegacyInputPort(const QString &schemaId, const QString &portKey)
{
    if (schemaId == QLatin1String("chart.shapes") && portKey == QLatin1String("condition"))
        return QStringLiteral("series");
    if (schemaId == QLatin1String("logic.compare")) {
        if (portKey == QLatin1String("a") || portKey == QLatin1String("compareValue1")
            || portKey == QLatin1String("value1"))
            return QStringLiteral("left");
        if (portKey == QLatin1String("b") || portKey == QLatin1String("compareValue2")
            || portKey == QLatin1String("value2"))
            return QStringLiteral("right");
    }
    return portKey;
}

// Connections that older editors drew to chart nodes and that the current
// chart nodes no longer take: ignored with a warning rather than refused.
bool isLegacyChartVisualConnection(const BlueprintConnection &connection, const BlueprintNodeSchema &from,
                                   const BlueprintNodeSchema &to)
{
    const QString &fromPort = connection.fromPortKey();
    const QString &toPort = connection.toPortKey();
    if (from.category == BlueprintNodeCategory::chart
        && (fromPort == QLatin1String("eventOut") || fromPort == QLatin1String("uiOut")))
        return true;
    if (to.category == BlueprintNodeCategory::chart && toPort == QLatin1String("uiIn"))
        return true;
    static const QSet<QString> eventInCharts{QStringLiteral("chart.plotchar"), QStringLiteral("chart.shapes"),
                                             QStringLiteral("chart.plots"), QStringLiteral("chart.text")};
    if (eventInCharts.contains(to.id) && toPort == QLatin1String("eventIn"))
        return true;
    return to.id == QLatin1String("chart.text") && toPort == QLatin1String("text");
}

bool isDecimalType(BlueprintValueType type)
{
    return type == BlueprintValueType::number || type == BlueprintValueType::doubleType
           || type == BlueprintValueType::price;
}

using IncomingIndex = QHash<QString, QList<BlueprintConnection>>;

// The order node upstream of a risk node along older "intent" chains,
// searched depth first in connection order; the visited set ends circular
// chains. Iterative, so that a long chain in a downloaded file cannot
// exhaust the stack.
std::optional<QString> findLegacySourceOrderNodeId(const IncomingIndex &incoming, const QString &nodeId,
                                                   const QHash<QString, BlueprintNodeSchemaPtr> &schemas)
{
    QSet<QString> visited{nodeId};
    std::vector<std::pair<QList<BlueprintConnection>, qsizetype>> stack;
    stack.emplace_back(incoming.value(nodeId), 0);
    while (!stack.empty()) {
        auto &[connections, next] = stack.back();
        if (next >= connections.size()) {
            stack.pop_back();
            continue;
        }
        const BlueprintConnection connection = connections[next++];
        if (connection.fromPortKey() != intentPort || connection.toPortKey() != intentPort)
            continue;
        const BlueprintNodeSchemaPtr source = schemas.value(connection.fromNodeId());
        if (!source)
            continue;
        if (isOrderCategory(*source))
            return connection.fromNodeId();
        if (source->isRiskNode && !visited.contains(connection.fromNodeId())) {
            visited.insert(connection.fromNodeId());
            stack.emplace_back(incoming.value(connection.fromNodeId()), 0);
        }
    }
    return std::nullopt;
}

BlueprintConnection normalizeLegacyOrderRiskEdge(const BlueprintConnection &connection, const IncomingIndex &incoming,
                                                 const QHash<QString, BlueprintNodeSchemaPtr> &schemas)
{
    if (connection.fromPortKey() != intentPort || connection.toPortKey() != intentPort)
        return connection;
    const BlueprintNodeSchema &source = *schemas.value(connection.fromNodeId());
    const BlueprintNodeSchema &target = *schemas.value(connection.toNodeId());
    auto riskIntoOrder = [&connection](const QString &riskNodeId, const QString &orderNodeId) {
        return BlueprintConnection(connection.id(), riskNodeId, intentPort, orderNodeId, riskInputsPort,
                                   BlueprintFlowKind::data);
    };
    if (isOrderCategory(source) && target.isRiskNode)
        return riskIntoOrder(connection.toNodeId(), connection.fromNodeId());
    if (source.isRiskNode && target.isRiskNode) {
        if (const std::optional<QString> order = findLegacySourceOrderNodeId(incoming, connection.fromNodeId(),
                                                                             schemas))
            return riskIntoOrder(connection.toNodeId(), *order);
    }
    return connection;
}

QString dedupKey(const BlueprintConnection &c)
{
    return QStringList{blueprintEnumName(c.flowKind()), c.fromNodeId(), c.fromPortKey(), c.toNodeId(), c.toPortKey()}
        .join(u':');
}

} // namespace

bool blueprintValueTypesCompatible(BlueprintValueType from, BlueprintValueType to)
{
    using enum BlueprintValueType;
    if (from == any || to == any || from == to)
        return true;
    if (from == integer && isDecimalType(to))
        return true;
    if (isDecimalType(from) && isDecimalType(to))
        return true;
    return (from == chartPlotRef || from == chartHLineRef) && to == chartVisualRef;
}

BlueprintCompilerService::BlueprintCompilerService(BlueprintNodeCatalog &catalog) : m_catalog(catalog) {}

BlueprintCompileResult BlueprintCompilerService::compile(const BlueprintDocument &document) const
{
    Issues issues;
    BlueprintCompilerGraph graph;

    // 1. Size: reported, never enforced.
    if (document.nodes().size() > maxNodeCount) {
        issues.append(error("compiler_node_count_exceeded",
                            {{QStringLiteral("limit"), QString::number(maxNodeCount)},
                             {QStringLiteral("count"), QString::number(document.nodes().size())}}));
    }
    if (document.connections().size() > maxConnectionCount) {
        issues.append(error("compiler_connection_count_exceeded",
                            {{QStringLiteral("limit"), QString::number(maxConnectionCount)},
                             {QStringLiteral("count"), QString::number(document.connections().size())}}));
    }

    // 2. Nodes: the first of each id counts.
    FirstConnectionIndex firstConnections;
    for (const BlueprintConnection &connection : document.connections()) {
        const QString key = connection.toNodeId() + QStringLiteral("::") + connection.toPortKey();
        if (!firstConnections.contains(key))
            firstConnections.insert(key, connection.id());
    }
    for (const BlueprintNodeInstance &node : document.nodes()) {
        if (graph.nodes.contains(node.id())) {
            issues.append(
                error("compiler_duplicate_node_id", {{QStringLiteral("nodeId"), node.id()}}, {.nodeId = node.id()}));
            continue;
        }
        graph.nodeIds.append(node.id());
        graph.nodes.insert(node.id(), node);
        const BlueprintNodeSchemaPtr schema = m_catalog.schemaForNode(node);
        if (!schema) {
            issues.append(error("compiler_schema_not_found", {{QStringLiteral("schemaId"), node.schemaId()}},
                                {.nodeId = node.id()}));
            continue;
        }
        validateNodeParams(node, *schema, firstConnections, issues);
        graph.schemaNodeIds.append(node.id());
        graph.schemas.insert(node.id(), schema);
    }

    // 3. Every node starts without links (duplicate ids share one counter).
    QHash<QString, int> linkCounts;
    QStringList linkOrder;
    for (const BlueprintNodeInstance &node : document.nodes()) {
        if (!linkCounts.contains(node.id())) {
            linkCounts.insert(node.id(), 0);
            linkOrder.append(node.id());
        }
    }

    // 4 and 5. Connections, read in their current form.
    QHash<QString, int> inputUse;
    for (const BlueprintConnection &connection :
         normalizeLegacyOrderRiskConnections(document.connections(), graph.schemas)) {
        const Target onConnection{.connectionId = connection.id()};
        const BlueprintNodeSchemaPtr from = graph.schemaOf(connection.fromNodeId());
        const BlueprintNodeSchemaPtr to = graph.schemaOf(connection.toNodeId());
        if (!from || !to) {
            issues.append(error("compiler_connection_missing_node", {{QStringLiteral("connectionId"), connection.id()}},
                                onConnection));
            continue;
        }
        const QString toPortKey = normalizeLegacyInputPort(to->id, connection.toPortKey());
        const BlueprintPortSchema *fromPort = from->outputByKey(connection.fromPortKey());
        const BlueprintPortSchema *toPort = to->inputByKey(toPortKey);
        if (!fromPort || !toPort) {
            if (isLegacyChartVisualConnection(connection, *from, *to)) {
                issues.append(warning("compiler_legacy_chart_connection_ignored",
                                      {{QStringLiteral("fromNodeId"), connection.fromNodeId()},
                                       {QStringLiteral("fromPortKey"), connection.fromPortKey()},
                                       {QStringLiteral("toNodeId"), connection.toNodeId()},
                                       {QStringLiteral("toPortKey"), connection.toPortKey()}},
                                      onConnection));
            } else {
                issues.append(error("compiler_connection_port_not_found",
                                    {{QStringLiteral("connectionId"), connection.id()}}, onConnection));
            }
            continue;
        }
        if (connection.flowKind() != fromPort->flowKind || connection.flowKind() != toPort->flowKind) {
            issues.append(error("compiler_connection_flow_kind_mismatch",
                                {{QStringLiteral("connectionId"), connection.id()}}, onConnection));
            continue;
        }
        if (connection.flowKind() == BlueprintFlowKind::data
            && !blueprintValueTypesCompatible(fromPort->valueType, toPort->valueType)) {
            issues.append(error("compiler_data_type_mismatch_insert_cast",
                                {{QStringLiteral("fromType"), BlueprintValueTypeLabel::label(fromPort->valueType)},
                                 {QStringLiteral("toType"), BlueprintValueTypeLabel::label(toPort->valueType)}},
                                onConnection));
            continue;
        }
        if (!toPort->multi) {
            const QString useKey = connection.toNodeId() + QStringLiteral("::") + toPortKey + QStringLiteral("::")
                                   + blueprintEnumName(connection.flowKind());
            int &uses = inputUse[useKey];
            if (uses > 0) {
                issues.append(error("compiler_input_port_no_multi_connection",
                                    {{QStringLiteral("nodeId"), connection.toNodeId()},
                                     {QStringLiteral("portKey"), connection.toPortKey()}},
                                    {.nodeId = connection.toNodeId(), .connectionId = connection.id()}));
                continue;
            }
            ++uses;
        }
        ++linkCounts[connection.fromNodeId()];
        ++linkCounts[connection.toNodeId()];
        const BlueprintConnection accepted = connection.withToPortKey(toPortKey);
        if (connection.flowKind() == BlueprintFlowKind::data)
            graph.dataConnections.append(accepted);
        else
            graph.eventConnections.append(accepted);
    }

    // 6. Something must start the event flows.
    const bool hasEventSource = std::any_of(graph.schemas.cbegin(), graph.schemas.cend(),
                                            [](const BlueprintNodeSchemaPtr &schema) { return schema->isEventSource; });
    if (!hasEventSource)
        issues.append(error("compiler_missing_event_source"));

    // 7. Isolated nodes, refused connections not counting.
    for (const QString &nodeId : std::as_const(linkOrder)) {
        if (linkCounts.value(nodeId) == 0)
            issues.append(warning("compiler_isolated_node_warning", {}, {.nodeId = nodeId}));
    }

    // 8 and 9. Cycles; an event loop is tolerated when a gate can throttle it.
    if (hasCycle(graph.dataConnections, graph.nodeIds))
        issues.append(error("compiler_data_flow_cycle"));
    if (hasCycle(graph.eventConnections, graph.nodeIds)) {
        const bool hasGate = std::any_of(graph.schemas.cbegin(), graph.schemas.cend(),
                                         [](const BlueprintNodeSchemaPtr &schema) {
                                             return schema->id == QLatin1String("logic.gate");
                                         });
        issues.append(hasGate ? warning("compiler_event_flow_cycle_with_gate")
                              : error("compiler_event_flow_cycle_missing_gate"));
    }

    // 10. Order nodes need an event and a risk rule.
    validateOrderRiskFlow(graph, issues);

    BlueprintCompileResult result;
    result.ok = std::none_of(issues.cbegin(), issues.cend(), [](const BlueprintCompileIssue &issue) {
        return issue.severity == BlueprintIssueSeverity::error;
    });
    if (result.ok)
        result.compiled = buildPlan(document, graph);
    result.issues = std::move(issues);
    return result;
}

QList<BlueprintConnection> BlueprintCompilerService::normalizeLegacyOrderRiskConnections(
    const QList<BlueprintConnection> &connections, const QHash<QString, BlueprintNodeSchemaPtr> &schemas)
{
    IncomingIndex incoming;
    for (const BlueprintConnection &connection : connections) {
        if (connection.flowKind() == BlueprintFlowKind::data)
            incoming[connection.toNodeId()].append(connection);
    }
    QList<BlueprintConnection> result;
    QSet<QString> seen;
    for (const BlueprintConnection &connection : connections) {
        const bool rewritable = connection.flowKind() == BlueprintFlowKind::data
                                && schemas.contains(connection.fromNodeId()) && schemas.contains(connection.toNodeId());
        const BlueprintConnection normalized = rewritable ? normalizeLegacyOrderRiskEdge(connection, incoming, schemas)
                                                          : connection;
        const QString key = dedupKey(normalized);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(normalized);
    }
    return result;
}

bool BlueprintCompilerService::hasCycle(const QList<BlueprintConnection> &connections, const QStringList &nodeIds)
{
    QHash<QString, int> index;
    for (const QString &id : nodeIds)
        index.insert(id, int(index.size()));
    std::vector<std::vector<int>> successors(index.size());
    for (const BlueprintConnection &connection : connections) {
        const auto from = index.constFind(connection.fromNodeId());
        const auto to = index.constFind(connection.toNodeId());
        if (from != index.cend() && to != index.cend())
            successors[*from].push_back(*to);
    }

    // Depth-first search without recursion, so that long chains cannot
    // exhaust the stack: each frame is a node and its next successor.
    enum class Mark { unseen, onPath, finished };
    std::vector<Mark> marks(index.size(), Mark::unseen);
    std::vector<std::pair<int, size_t>> stack;
    for (int start = 0; start < int(index.size()); ++start) {
        if (marks[start] != Mark::unseen)
            continue;
        marks[start] = Mark::onPath;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto &[node, next] = stack.back();
            if (next < successors[node].size()) {
                const int successor = successors[node][next++];
                if (marks[successor] == Mark::onPath)
                    return true;
                if (marks[successor] == Mark::unseen) {
                    marks[successor] = Mark::onPath;
                    stack.emplace_back(successor, 0);
                }
                continue;
            }
            marks[node] = Mark::finished;
            stack.pop_back();
        }
    }
    return false;
}

void BlueprintCompilerService::validateOrderRiskFlow(const BlueprintCompilerGraph &graph, Issues &issues)
{
    QStringList orderNodeIds;
    bool hasRiskNode = false;
    for (const QString &nodeId : graph.schemaNodeIds) {
        const BlueprintNodeSchema &schema = *graph.schemaOf(nodeId);
        if (isOrderCategory(schema))
            orderNodeIds.append(nodeId);
        hasRiskNode = hasRiskNode || schema.isRiskNode;
    }
    if (orderNodeIds.isEmpty())
        return;
    if (!hasRiskNode) {
        issues.append(error("compiler_order_node_without_risk"));
        return;
    }
    QSet<QString> withEventInput;
    for (const BlueprintConnection &c : graph.eventConnections)
        withEventInput.insert(c.toNodeId());
    QSet<QString> withRiskInput;
    for (const BlueprintConnection &c : graph.dataConnections) {
        const BlueprintNodeSchemaPtr source = graph.schemaOf(c.fromNodeId());
        if (c.toPortKey() == riskInputsPort && source && source->isRiskNode)
            withRiskInput.insert(c.toNodeId());
    }
    for (const QString &nodeId : std::as_const(orderNodeIds)) {
        if (!withEventInput.contains(nodeId))
            issues.append(error("compiler_order_node_missing_event_input", {}, {.nodeId = nodeId}));
        if (!withRiskInput.contains(nodeId))
            issues.append(error("compiler_order_node_missing_risk_input", {}, {.nodeId = nodeId}));
    }
}
