#include "strategy/templates/blueprint_template_library.h"

#include "core/i18n/translation.h"
#include "framework/clock.h"
#include "strategy/model/blueprint_json.h"

#include <array>

namespace {

struct BuiltInRow {
    const char *id;
    qint64 version;
    const char *nameKey;
    const char *descriptionKey;
    BlueprintDocument (*build)();
};

const std::array<BuiltInRow, 5> &builtInRows()
{
    static const std::array<BuiltInRow, 5> rows{{
        {"tpl_demo_grid_trading", 2026052302, "blueprint_template_demo_grid_trading_name",
         "blueprint_template_demo_grid_trading_desc", &BlueprintTemplateLibrary::buildDemoGridTradingTemplate},
        {"tpl_simple_trend_trading", 2026052305, "blueprint_template_simple_trend_trading_name",
         "blueprint_template_simple_trend_trading_desc", &BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate},
        {"tpl_demo_martingale", 2026052302, "blueprint_template_demo_martingale_name",
         "blueprint_template_demo_martingale_desc", &BlueprintTemplateLibrary::buildDemoMartingaleTemplate},
        {"tpl_range_oscillation_trading", 2026052303, "blueprint_template_range_oscillation_trading_name",
         "blueprint_template_range_oscillation_trading_desc",
         &BlueprintTemplateLibrary::buildRangeOscillationTradingTemplate},
        {"tpl_breakout_trading", 2026052301, "blueprint_template_breakout_trading_name",
         "blueprint_template_breakout_trading_desc", &BlueprintTemplateLibrary::buildBreakoutTradingTemplate},
    }};
    return rows;
}

QString documentIdFor(qint64 nowMs)
{
    return QStringLiteral("bp_%1").arg(nowMs);
}

QCborMap executionDefaults()
{
    return QCborMap{{QStringLiteral("marketType"), QStringLiteral("futures")},
                    {QStringLiteral("contractMode"), QStringLiteral("USDT")},
                    {QStringLiteral("mode"), QStringLiteral("USDT")},
                    {QStringLiteral("interval"), QStringLiteral("15m")},
                    {QStringLiteral("initialCapital"), 10000.0},
                    {QStringLiteral("makerFeeBps"), 2.0},
                    {QStringLiteral("takerFeeBps"), 5.0},
                    {QStringLiteral("slippageBps"), 3.0}};
}

} // namespace

void BlueprintTemplateGraphBuilder::addNode(const QString &id, const QString &note, QPointF position,
                                            const QString &schemaId, const QCborMap &params)
{
    m_nodes.append(BlueprintNodeInstance(id, schemaId, position, note, params));
}

void BlueprintTemplateGraphBuilder::connectData(const QString &fromNodeId, const QString &fromPortKey,
                                                const QString &toNodeId, const QString &toPortKey)
{
    addConnection(BlueprintFlowKind::data, fromNodeId, fromPortKey, toNodeId, toPortKey);
}

void BlueprintTemplateGraphBuilder::connectEvent(const QString &fromNodeId, const QString &fromPortKey,
                                                 const QString &toNodeId)
{
    addConnection(BlueprintFlowKind::event, fromNodeId, fromPortKey, toNodeId, QStringLiteral("eventIn"));
}

void BlueprintTemplateGraphBuilder::addConnection(BlueprintFlowKind kind, const QString &fromNodeId,
                                                  const QString &fromPortKey, const QString &toNodeId,
                                                  const QString &toPortKey)
{
    const qint64 number = m_nextConnectionNumber++;
    m_connections.append(
        BlueprintConnection(QStringLiteral("e_%1").arg(number), fromNodeId, fromPortKey, toNodeId, toPortKey, kind));
}

QCborMap BlueprintTemplateParameter::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), nodeId + QStringLiteral("::") + paramKey);
    json.insert(QStringLiteral("label"), label);
    json.insert(QStringLiteral("type"), type);
    json.insert(QStringLiteral("value"), defaultValue);
    json.insert(QStringLiteral("defaultValue"), defaultValue);
    json.insert(QStringLiteral("description"), description);
    json.insert(QStringLiteral("options"), QCborArray::fromStringList(options));
    if (min)
        json.insert(QStringLiteral("min"), *min);
    if (max)
        json.insert(QStringLiteral("max"), *max);
    json.insert(QStringLiteral("mapping"), QCborMap{{QStringLiteral("nodeId"), nodeId},
                                                    {QStringLiteral("nodeSchemaId"), nodeSchemaId},
                                                    {QStringLiteral("nodeName"), nodeName},
                                                    {QStringLiteral("paramKey"), paramKey}});
    json.insert(QStringLiteral("nodeId"), nodeId);
    json.insert(QStringLiteral("nodeSchemaId"), nodeSchemaId);
    json.insert(QStringLiteral("nodeName"), nodeName);
    json.insert(QStringLiteral("paramKey"), paramKey);
    return json;
}

const QList<BlueprintTemplate> &BlueprintTemplateLibrary::builtIns()
{
    static const QList<BlueprintTemplate> templates = [] {
        QList<BlueprintTemplate> list;
        for (const BuiltInRow &row : builtInRows())
            list.append({QString::fromLatin1(row.id), i18n(QString::fromLatin1(row.nameKey)),
                         i18n(QString::fromLatin1(row.descriptionKey)), row.build});
        return list;
    }();
    return templates;
}

std::optional<BlueprintTemplate> BlueprintTemplateLibrary::builtIn(const QString &templateId)
{
    for (const BlueprintTemplate &entry : builtIns())
        if (entry.id == templateId)
            return entry;
    return std::nullopt;
}

std::optional<qint64> BlueprintTemplateLibrary::builtInVersionOf(const QString &templateId)
{
    for (const BuiltInRow &row : builtInRows())
        if (templateId == QLatin1String(row.id))
            return row.version;
    return std::nullopt;
}

std::optional<BlueprintTemplateLibrary::TextKeys> BlueprintTemplateLibrary::builtInTextKeys(const QString &templateId)
{
    for (const BuiltInRow &row : builtInRows())
        if (templateId == QLatin1String(row.id))
            return TextKeys{QString::fromLatin1(row.nameKey), QString::fromLatin1(row.descriptionKey)};
    return std::nullopt;
}

QCborMap BlueprintTemplateLibrary::defaultMetadata(const QString &templateId)
{
    return QCborMap{{QStringLiteral("template"), templateId},
                    {QStringLiteral("templateVersion"), builtInVersionOf(templateId).value_or(1)},
                    {QStringLiteral("runtimeMode"), QStringLiteral("paper")},
                    {QStringLiteral("author"), QString()},
                    {QStringLiteral("description"), QString()}};
}

BlueprintDocument BlueprintTemplateLibrary::buildBlank()
{
    const qint64 nowMs = Clock::current().nowMs();
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("node_onbar"), QStringLiteral("event.on_bar"), QPointF(80, 120), QString(),
                              QCborMap{{QStringLiteral("timeframe"), QStringLiteral("1m")}})};
    return BlueprintDocument(documentIdFor(nowMs), i18n(QStringLiteral("blueprint_template_blank_name")),
                             QStringLiteral("0.1.0"), nowMs, nodes, {},
                             defaultMetadata(QString::fromLatin1(blankTemplateId)));
}

BlueprintDocument BlueprintTemplateLibrary::buildTemplateDocument(const BlueprintTemplateGraphBuilder &graph,
                                                                  const BlueprintTemplateContent &content)
{
    const qint64 nowMs = Clock::current().nowMs();
    QCborMap metadata = defaultMetadata(content.templateId);
    metadata.insert(QStringLiteral("runtimeMode"), QStringLiteral("backtest"));
    metadata.insert(QStringLiteral("author"), QStringLiteral("Ombrix"));
    metadata.insert(QStringLiteral("description"), content.description);
    QString sourceName = content.templateId;
    if (sourceName.startsWith(QLatin1String("tpl_")))
        sourceName.remove(0, 4);
    metadata.insert(QStringLiteral("sourceFile"), QStringLiteral("built_in_") + sourceName);
    metadata.insert(QStringLiteral("marketType"), QStringLiteral("futures"));
    metadata.insert(QStringLiteral("contractMode"), QStringLiteral("USDT"));
    metadata.insert(QStringLiteral("mode"), QStringLiteral("USDT"));
    if (content.withSymbol)
        metadata.insert(QStringLiteral("symbol"), QStringLiteral("BTCUSDT"));
    metadata.insert(QStringLiteral("interval"), QStringLiteral("15m"));
    metadata.insert(QStringLiteral("initialCapital"), 10000.0);
    metadata.insert(QStringLiteral("makerFeeBps"), 2.0);
    metadata.insert(QStringLiteral("takerFeeBps"), 5.0);
    metadata.insert(QStringLiteral("defaultSymbols"), QCborArray{QStringLiteral("BTCUSDT")});
    if (!content.parameters.isEmpty()) {
        metadata.insert(QStringLiteral("customParameters"), content.parameters);
        // A second list with its own copies of the descriptors.
        QCborArray copies;
        for (const QCborValue &entry : content.parameters)
            copies.append(QCborMap(entry.toMap()));
        metadata.insert(QStringLiteral("parameterSchema"), copies);
    }
    metadata.insert(QStringLiteral("canvasGroups"), BlueprintJson::writeRecords(content.canvasGroups));
    metadata.insert(QStringLiteral("execution"), executionDefaults());
    metadata.insert(QStringLiteral("unsupportedFeatures"), QCborArray::fromStringList(content.unsupportedFeatures));
    return BlueprintDocument(documentIdFor(nowMs), content.documentName, QStringLiteral("0.1.0"), nowMs, graph.nodes(),
                             graph.connections(), metadata);
}
