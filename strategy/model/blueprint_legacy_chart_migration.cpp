#include "strategy/model/blueprint_legacy_chart_migration.h"

#include "strategy/model/blueprint_json.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>
#include <optional>

namespace {

const QString textShapesId = QStringLiteral("chart.text_shapes");
const QString shapesId = QStringLiteral("chart.shapes");
const QString textId = QStringLiteral("chart.text");
const QString textPort = QStringLiteral("text");
constexpr double splitTextOffsetY = 92.0;

QString trimmedText(const QCborMap &params, const char *key)
{
    return BlueprintJson::text(params.value(QLatin1String(key))).trimmed();
}

bool isPresent(const QCborValue &value)
{
    if (BlueprintJson::isAbsent(value))
        return false;
    return !value.isString() || !value.toString().trimmed().isEmpty();
}

std::optional<qint64> barsAgoNumber(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return BlueprintJson::truncateToInteger(value.toDouble());
    if (value.isString()) {
        static const QRegularExpression whole(QStringLiteral(R"(^[+-]?[0-9]+$)"));
        const QString text = value.toString().trimmed();
        if (!whole.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

qint64 negated(qint64 value)
{
    return value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -value;
}

void copyTrimmedIfNotEmpty(const QCborMap &from, QCborMap &to, const char *key)
{
    const QString text = trimmedText(from, key);
    if (!text.isEmpty())
        to.insert(QLatin1String(key), text);
}

void copyIfPresent(const QCborMap &from, QCborMap &to, const char *key)
{
    const QCborValue value = from.value(QLatin1String(key));
    if (isPresent(value))
        to.insert(QLatin1String(key), value);
}

void copyVisualParams(const QCborMap &from, QCborMap &to)
{
    copyTrimmedIfNotEmpty(from, to, "pane");
    copyIfPresent(from, to, "visible");
    copyIfPresent(from, to, "zIndex");
    copyTrimmedIfNotEmpty(from, to, "layer");
}

QString shapeOf(const QCborMap &params)
{
    const QString shape = trimmedText(params, "shape");
    return shape.isEmpty() ? QStringLiteral("flag") : shape;
}

QCborMap shapeParams(const QCborMap &old)
{
    QCborMap params;
    copyVisualParams(old, params);
    params.insert(QStringLiteral("shape"), shapeOf(old));
    copyTrimmedIfNotEmpty(old, params, "color");
    copyIfPresent(old, params, "size");
    if (const std::optional<qint64> barsAgo = barsAgoNumber(old.value(QStringLiteral("barsAgo"))))
        params.insert(QStringLiteral("offset"), negated(*barsAgo));
    return params;
}

QCborMap textParams(const QCborMap &old)
{
    QCborMap params;
    copyVisualParams(old, params);
    QString color = trimmedText(old, "textColor");
    if (color.isEmpty())
        color = trimmedText(old, "color");
    if (!color.isEmpty())
        params.insert(QStringLiteral("color"), color);
    copyTrimmedIfNotEmpty(old, params, "textFallback");
    copyIfPresent(old, params, "size");
    copyIfPresent(old, params, "barsAgo");
    return params;
}

// id + "__text", then id + "__text_1", "__text_2", ... until unused. Each
// base remembers where its search stopped, so ids shared by many nodes (a
// crafted file) cost linear time, not one candidate after another each time.
class FreeSplitIds {
public:
    explicit FreeSplitIds(QSet<QString> used) : m_used(std::move(used)) {}

    QString take(const QString &id)
    {
        const QString base = id + QStringLiteral("__text");
        int &next = m_nextSuffix[base];
        QString candidate = next == 0 ? base : base + u'_' + QString::number(next);
        while (m_used.contains(candidate))
            candidate = base + u'_' + QString::number(++next);
        ++next;
        m_used.insert(candidate);
        return candidate;
    }

private:
    QSet<QString> m_used;
    QHash<QString, int> m_nextSuffix;
};

QString splitNote(const QString &oldNote)
{
    const QString trimmed = oldNote.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("由旧版 Text / Shapes 自动拆分");
    return trimmed + QStringLiteral("\n文本由旧版 Text / Shapes 自动拆分");
}

} // namespace

BlueprintLegacyChartMigration::Graph BlueprintLegacyChartMigration::splitTextShapes(const Graph &graph)
{
    const bool hasLegacy = std::any_of(graph.nodes.cbegin(), graph.nodes.cend(), [](const BlueprintNodeInstance &node) {
        return node.schemaId() == textShapesId;
    });
    if (!hasLegacy)
        return graph;

    QSet<QString> usedNodeIds;
    for (const BlueprintNodeInstance &node : graph.nodes)
        usedNodeIds.insert(node.id());
    FreeSplitIds freeNodeIds(std::move(usedNodeIds));
    QSet<QString> nodesWithTextInput;
    for (const BlueprintConnection &connection : graph.connections)
        if (connection.toPortKey() == textPort)
            nodesWithTextInput.insert(connection.toNodeId());
    QHash<QString, QString> textNodeIds;

    Graph result;
    for (const BlueprintNodeInstance &node : graph.nodes) {
        if (node.schemaId() != textShapesId) {
            result.nodes.append(node);
            continue;
        }
        const QCborMap &old = node.params();
        if (shapeOf(old) == QLatin1String("text")) {
            result.nodes.append(
                BlueprintNodeInstance(node.id(), textId, node.position(), node.note(), textParams(old)));
            continue;
        }
        const bool hasText = !trimmedText(old, "textFallback").isEmpty() || nodesWithTextInput.contains(node.id());
        result.nodes.append(BlueprintNodeInstance(node.id(), shapesId, node.position(), node.note(), shapeParams(old)));
        if (hasText) {
            const QString textNodeId = freeNodeIds.take(node.id());
            textNodeIds.insert(node.id(), textNodeId);
            const QPointF position = node.position() + QPointF(0, splitTextOffsetY);
            result.nodes.append(
                BlueprintNodeInstance(textNodeId, textId, position, splitNote(node.note()), textParams(old)));
        }
    }

    QSet<QString> usedConnectionIds;
    for (const BlueprintConnection &connection : graph.connections)
        usedConnectionIds.insert(connection.id());
    FreeSplitIds freeConnectionIds(std::move(usedConnectionIds));
    for (const BlueprintConnection &connection : graph.connections) {
        const auto textNode = textNodeIds.constFind(connection.toNodeId());
        if (textNode == textNodeIds.cend()) {
            result.connections.append(connection);
            continue;
        }
        if (connection.toPortKey() == textPort) {
            result.connections.append(BlueprintConnection(connection.id(), connection.fromNodeId(),
                                                          connection.fromPortKey(), *textNode, textPort,
                                                          connection.flowKind()));
            continue;
        }
        result.connections.append(connection);
        if (connection.toPortKey() == QLatin1String("eventIn") || connection.toPortKey() == QLatin1String("value")) {
            result.connections.append(BlueprintConnection(freeConnectionIds.take(connection.id()),
                                                          connection.fromNodeId(), connection.fromPortKey(), *textNode,
                                                          connection.toPortKey(), connection.flowKind()));
        }
    }
    return result;
}

QList<BlueprintNodeInstance> BlueprintLegacyChartMigration::convertBarsAgo(const QList<BlueprintNodeInstance> &nodes)
{
    const QString barsAgoKey = QStringLiteral("barsAgo");
    const QString offsetKey = QStringLiteral("offset");
    QList<BlueprintNodeInstance> result;
    result.reserve(nodes.size());
    for (const BlueprintNodeInstance &node : nodes) {
        const QCborMap &params = node.params();
        if (node.schemaId() != shapesId || !params.contains(barsAgoKey) || params.contains(offsetKey)) {
            result.append(node);
            continue;
        }
        QCborMap converted = params;
        const QCborValue barsAgo = converted.take(barsAgoKey);
        if (const std::optional<qint64> number = barsAgoNumber(barsAgo))
            converted.insert(offsetKey, negated(*number));
        result.append(node.copyWith({.params = converted}));
    }
    return result;
}
