#include "strategy/runtime/blueprint_runtime_prepared_context.h"

#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QSet>

#include <algorithm>
#include <mutex>

using namespace BlueprintRuntimeValues;

const BlueprintNodeInstance *BlueprintRuntimeGraphContext::node(const QString &id) const
{
    const auto it = nodesById.constFind(id);
    return it == nodesById.cend() ? nullptr : &*it;
}

namespace {

BlueprintRuntimeGraphContext buildGraphContext(const BlueprintSubgraphDocument &graph,
                                               const CompiledBlueprintGraph *graphPlan, BlueprintNodeCatalog &catalog)
{
    BlueprintRuntimeGraphContext context;
    context.graphId = graph.id();
    QStringList &nodeOrder = context.nodeIds;
    for (const BlueprintNodeInstance &node : graph.nodes()) {
        if (!context.nodesById.contains(node.id()))
            nodeOrder.append(node.id());
        context.nodesById.insert(node.id(), node);
        if (BlueprintNodeSchemaPtr schema = catalog.schemaForNode(node))
            context.schemasById.insert(node.id(), schema);
    }
    const QList<BlueprintConnection> connections =
        BlueprintCompilerService::normalizeLegacyOrderRiskConnections(graph.connections(), context.schemasById);
    for (const BlueprintConnection &connection : connections) {
        if (connection.flowKind() == BlueprintFlowKind::data) {
            context.incomingDataByTarget[connection.toNodeId()].append(connection);
        } else {
            context.outgoingFlowBySource[connection.fromNodeId()].append(connection);
            context.flowTargetIds.insert(connection.toNodeId());
        }
    }
    QSet<QString> placed;
    if (graphPlan) {
        for (const QString &id : graphPlan->dataTopoOrder) {
            if (context.nodesById.contains(id) && !placed.contains(id)) {
                context.orderedNodeIds.append(id);
                placed.insert(id);
            }
        }
    }
    for (const QString &id : nodeOrder) {
        if (!placed.contains(id)) {
            context.orderedNodeIds.append(id);
            placed.insert(id);
        }
    }
    for (const QString &id : nodeOrder) {
        const BlueprintNodeSchemaPtr schema = context.schemasById.value(id);
        if (schema && schema->isEventSource)
            context.eventSourceIds.append(id);
    }
    BlueprintRuntimeEvents::sortEventSourceIds(context.eventSourceIds, context.schemasById);
    return context;
}

void appendUnique(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

namespace BlueprintRuntimePreparation {

QList<BlueprintRuntimeGraphContext> buildRuntimeGraphContexts(const CompiledBlueprint &plan,
                                                              BlueprintNodeCatalog &catalog)
{
    const BlueprintDocument &document = plan.document;
    QList<BlueprintSubgraphDocument> graphs = document.graphs();
    if (graphs.isEmpty()) {
        graphs.append(BlueprintSubgraphDocument(document.entryGraphId(), document.name(), BlueprintGraphKind::main,
                                                document.nodes(), document.connections()));
    }
    QList<BlueprintRuntimeGraphContext> contexts;
    for (const BlueprintSubgraphDocument &graph : graphs) {
        const CompiledBlueprintGraph *graphPlan = nullptr;
        for (const CompiledBlueprintGraph &candidate : plan.graphs) {
            if (candidate.graphId == graph.id()) {
                graphPlan = &candidate;
                break;
            }
        }
        contexts.append(buildGraphContext(graph, graphPlan, catalog));
    }
    return contexts;
}

QList<BlueprintRuntimeGraphContext> keptRuntimeGraphContexts(const CompiledBlueprint &plan,
                                                             BlueprintNodeCatalog &catalog)
{
    struct Kept {
        CompiledBlueprint plan;
        // Held, so no later list takes its place while it is compared.
        BlueprintNodeSchemaList schemas;
        QList<BlueprintRuntimeGraphContext> contexts;
    };
    static std::mutex mutex;
    static std::optional<Kept> kept;
    const BlueprintNodeSchemaList schemas = catalog.schemas();
    const auto madeFromThese = [&](const Kept &known) {
        return known.schemas.constData() == schemas.constData() && known.schemas.size() == schemas.size()
               && known.plan == plan;
    };
    {
        const std::lock_guard lock(mutex);
        if (kept && madeFromThese(*kept))
            return kept->contexts;
    }
    QList<BlueprintRuntimeGraphContext> contexts = buildRuntimeGraphContexts(plan, catalog);
    const std::lock_guard lock(mutex);
    kept = Kept{plan, schemas, contexts};
    return contexts;
}

BlueprintRuntimeOhlcvRequests collectDocumentOhlcvRequests(const QString &defaultInterval,
                                                           const BlueprintDocument &document)
{
    BlueprintRuntimeOhlcvRequests requests;
    QList<BlueprintNodeInstance> nodes;
    for (const BlueprintSubgraphDocument &graph : document.graphs())
        nodes.append(graph.nodes());
    if (document.graphs().isEmpty())
        nodes = document.nodes();
    for (const BlueprintNodeInstance &node : nodes) {
        if (node.schemaId() != u"market.get_ohlcv")
            continue;
        const int limit = int(std::clamp<qint64>(toInt(node.params().value(QStringLiteral("limit")), 200), 20, 1500));
        const QString timeframe = BlueprintRuntimeTimeframe::resolveOhlcvTimeframe(defaultInterval,
                                                                                   node.params().value(
                                                                                       QStringLiteral("timeframe")));
        QList<int> counts = requests.value(timeframe);
        if (!counts.contains(limit))
            counts.append(limit);
        requests.insert(timeframe, counts);
    }
    return requests;
}

QStringList collectDocumentStaticSymbols(const BlueprintDocument &document)
{
    const QCborMap &metadata = document.metadata();
    QStringList symbols;
    QString primary = normalizeSymbol(metadata.value(QStringLiteral("symbol")));
    if (primary.isEmpty())
        primary = normalizeSymbol(metadata.value(QStringLiteral("execution")).toMap().value(QStringLiteral("symbol")));
    appendUnique(symbols, primary);
    const QCborValue defaults = metadata.value(QStringLiteral("defaultSymbols"));
    if (defaults.isArray()) {
        for (const QCborValue &member : defaults.toArray())
            appendUnique(symbols, normalizeSymbol(member));
    }
    return symbols;
}

QStringList collectRuntimeSymbolsFromBase(const QStringList &staticSymbols, const BlueprintRuntimeState &state)
{
    const QString contextSymbol = normalizeSymbol(state.value(QStringLiteral("context.symbol")));
    const QString mountId = textOr(state.value(QStringLiteral("context.mountId"))).trimmed();
    if (!mountId.isEmpty() && !contextSymbol.isEmpty())
        return {contextSymbol};
    QStringList symbols = staticSymbols;
    appendUnique(symbols, contextSymbol);
    if (symbols.isEmpty())
        symbols.append(QStringLiteral("BTCUSDT"));
    return symbols;
}

} // namespace BlueprintRuntimePreparation

BlueprintRuntimePreparedContextPtr BlueprintRuntimePreparedContextCache::resolve(const CompiledBlueprintPtr &plan,
                                                                                 const Builder &build)
{
    // Only a build drops an entry, and it answers for its own plan: the last
    // answer stays in the cache while it is the last.
    if (isLast(plan))
        return m_lastContext;
    return resolveAnew(plan, build);
}

BlueprintRuntimePreparedContextPtr BlueprintRuntimePreparedContextCache::resolveAnew(const CompiledBlueprintPtr &plan,
                                                                                     const Builder &build)
{
    const QString key = keyFor(plan);
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&key](const auto &entry) { return entry.first == key; });
    BlueprintRuntimePreparedContextPtr context;
    if (found != m_entries.cend()) {
        context = found->second;
    } else {
        context = build();
        m_entries.append({key, context});
        while (m_entries.size() > capacity)
            m_entries.removeFirst();
    }
    m_lastPlan = plan;
    m_lastPlanObject = plan.get();
    m_lastContext = context;
    return context;
}

QString BlueprintRuntimePreparedContextCache::keyFor(const CompiledBlueprintPtr &plan)
{
    return QStringList{QString::number(planNumber(plan)), plan->document.id(),
                       QString::number(plan->document.updatedAtMs()), plan->entryGraphId,
                       QString::number(plan->graphs.size())}
        .join(u'|');
}

QStringList BlueprintRuntimePreparedContextCache::keys() const
{
    QStringList keys;
    for (const auto &entry : m_entries)
        keys.append(entry.first);
    return keys;
}

int BlueprintRuntimePreparedContextCache::planNumber(const CompiledBlueprintPtr &plan)
{
    // Numbers of plans that no longer exist are forgotten first, so a new
    // plan at a reused address never inherits one.
    std::erase_if(m_planNumbers, [](const auto &entry) { return entry.first.expired(); });
    for (const auto &[weak, number] : m_planNumbers) {
        if (weak.lock() == plan)
            return number;
    }
    const int number = m_nextPlanNumber++;
    m_planNumbers.emplace_back(plan, number);
    return number;
}
