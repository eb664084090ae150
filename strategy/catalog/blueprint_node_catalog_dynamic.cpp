// Node types whose ports follow the node's own params: the expression nodes
// (one input and one alias param per variable) and the table node (one value
// input and one row-label param per item).

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"
#include "strategy/model/blueprint_json.h"

#include <QCborArray>
#include <QRegularExpression>

#include <cmath>

using namespace BlueprintCatalogBuild;

namespace {

const QString variableKeysParam = QStringLiteral("__variableKeys");
const QString variableCountParam = QStringLiteral("variableCount");
const QString tableItemKeysParam = QStringLiteral("__tableItemKeys");
const QString itemCountParam = QStringLiteral("itemCount");

// A count from a loose value: integers as they are, other numbers truncated
// toward zero, text parsed as a whole number; anything else gives none.
std::optional<qint64> looseCount(const QCborValue &raw)
{
    if (raw.isInteger())
        return raw.toInteger();
    if (raw.isDouble()) {
        const double value = raw.toDouble();
        if (!std::isfinite(value))
            return std::nullopt;
        return qint64(std::clamp(std::trunc(value), -1e15, 1e15));
    }
    if (raw.isString()) {
        bool ok = false;
        const qint64 value = raw.toString().trimmed().toLongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// The elements of a raw key list: a list's elements or a text split at commas.
QStringList rawKeyTexts(const QCborValue &raw)
{
    QStringList texts;
    if (raw.isArray()) {
        const QCborArray array = raw.toArray();
        for (const QCborValue &item : array)
            texts.append(BlueprintJson::text(item));
    } else if (raw.isString()) {
        texts = raw.toString().split(u',');
    }
    return texts;
}

// Keeps the canonical keys below the limit, in order, without repeats; falls
// back to the keys for the fallback count when nothing usable remains.
template <class IndexOf, class KeyOf, class KeysFor>
QStringList cleanKeyList(const QCborValue &raw, int limit, int fallbackCount, IndexOf indexOf, KeyOf keyOf,
                         KeysFor keysFor)
{
    QStringList result;
    const QStringList texts = rawKeyTexts(raw);
    for (const QString &text : texts) {
        const QString cleaned = text.trimmed().toLower();
        const std::optional<int> index = indexOf(cleaned);
        if (!index || *index >= limit || keyOf(*index) != cleaned || result.contains(cleaned))
            continue;
        result.append(cleaned);
        if (result.size() >= limit)
            break;
    }
    return result.isEmpty() ? keysFor(fallbackCount) : result;
}

std::optional<int> matchNumberedKey(const QString &key, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(key.trimmed().toLower());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    if (!ok || number < 1 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

QString BlueprintNodeCatalog::expressionVariableKeyForIndex(int index)
{
    if (index >= 0 && index < 26)
        return QChar(u'a' + index);
    return u'v' + QString::number(qint64(index) + 1);
}

std::optional<int> BlueprintNodeCatalog::expressionVariableIndexForKey(const QString &key)
{
    const QString cleaned = key.trimmed().toLower();
    if (cleaned.size() == 1 && cleaned[0] >= u'a' && cleaned[0] <= u'z')
        return cleaned[0].unicode() - u'a';
    static const QRegularExpression pattern(QStringLiteral("^v([0-9]+)$"));
    const std::optional<int> number = matchNumberedKey(cleaned, pattern);
    return number ? std::optional<int>(*number - 1) : std::nullopt;
}

int BlueprintNodeCatalog::resolveExpressionVariableCount(const QCborValue &raw, int fallback)
{
    const qint64 count = looseCount(raw).value_or(fallback);
    return int(std::clamp<qint64>(count, 1, maxExpressionVariables));
}

QStringList BlueprintNodeCatalog::expressionVariableKeysForCount(int count)
{
    QStringList keys;
    const int n = std::clamp(count, 1, maxExpressionVariables);
    for (int i = 0; i < n; ++i)
        keys.append(expressionVariableKeyForIndex(i));
    return keys;
}

QStringList BlueprintNodeCatalog::resolveExpressionVariableKeys(const QCborValue &raw, int fallbackCount)
{
    return cleanKeyList(raw, maxExpressionVariables, fallbackCount, expressionVariableIndexForKey,
                        expressionVariableKeyForIndex, expressionVariableKeysForCount);
}

int BlueprintNodeCatalog::defaultExpressionVariableCountForSchema(const QString &schemaId)
{
    return schemaId == QLatin1String("tool.number_expr") ? 1 : 8;
}

QStringList BlueprintNodeCatalog::resolveDynamicExpressionVariableKeys(const QCborMap &params, const QString &schemaId)
{
    if (params.contains(variableKeysParam)) {
        const int fallbackCount = params.contains(variableCountParam)
                                      ? resolveExpressionVariableCount(params.value(variableCountParam), 1)
                                      : defaultExpressionVariableCountForSchema(schemaId);
        return resolveExpressionVariableKeys(params.value(variableKeysParam), fallbackCount);
    }
    return expressionVariableKeysForCount(resolveDynamicExpressionVariableCount(params, schemaId));
}

int BlueprintNodeCatalog::resolveDynamicExpressionVariableCount(const QCborMap &params, const QString &schemaId)
{
    if (params.contains(variableKeysParam))
        return int(resolveDynamicExpressionVariableKeys(params, schemaId).size());
    if (params.contains(variableCountParam))
        return resolveExpressionVariableCount(params.value(variableCountParam), 1);
    return defaultExpressionVariableCountForSchema(schemaId);
}

QString BlueprintNodeCatalog::expressionAliasParamKeyForInputKey(const QString &inputKey)
{
    QString variable = inputKey.trimmed().toLower();
    if (!variable.isEmpty())
        variable[0] = variable[0].toUpper();
    return QStringLiteral("alias") + variable;
}

QString BlueprintNodeCatalog::chartTableInputKeyForIndex(int index)
{
    return QStringLiteral("value") + QString::number(qint64(index) + 1);
}

std::optional<int> BlueprintNodeCatalog::chartTableInputIndexForKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^value([0-9]+)$"));
    const std::optional<int> number = matchNumberedKey(key, pattern);
    if (!number || *number > maxChartTableItems)
        return std::nullopt;
    return *number - 1;
}

QString BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(const QString &inputKey)
{
    const std::optional<int> index = chartTableInputIndexForKey(inputKey);
    return index ? QStringLiteral("label") + QString::number(*index + 1) : QStringLiteral("label");
}

bool BlueprintNodeCatalog::isChartTableLabelParamKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^label([0-9]+)$"));
    const std::optional<int> number = matchNumberedKey(key, pattern);
    return number && *number <= maxChartTableItems;
}

int BlueprintNodeCatalog::resolveChartTableItemCount(const QCborValue &raw)
{
    return int(std::clamp<qint64>(looseCount(raw).value_or(1), 1, maxChartTableItems));
}

QStringList BlueprintNodeCatalog::chartTableItemKeysForCount(int count)
{
    QStringList keys;
    const int n = std::clamp(count, 1, maxChartTableItems);
    for (int i = 0; i < n; ++i)
        keys.append(chartTableInputKeyForIndex(i));
    return keys;
}

QStringList BlueprintNodeCatalog::resolveChartTableItemKeyList(const QCborValue &raw, int fallbackCount)
{
    return cleanKeyList(raw, maxChartTableItems, fallbackCount, chartTableInputIndexForKey, chartTableInputKeyForIndex,
                        chartTableItemKeysForCount);
}

int BlueprintNodeCatalog::inferChartTableItemCountFromParams(const QCborMap &params)
{
    int highest = 0;
    static const QRegularExpression pattern(QStringLiteral("^label([0-9]+)$"));
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const std::optional<int> number = matchNumberedKey(BlueprintJson::text(it.key()), pattern);
        if (number && *number <= maxChartTableItems)
            highest = std::max(highest, *number);
    }
    return std::clamp(highest, 1, maxChartTableItems);
}

QStringList BlueprintNodeCatalog::resolveChartTableItemKeys(const QCborMap &params)
{
    if (params.contains(tableItemKeysParam)) {
        const int fallbackCount = params.contains(itemCountParam)
                                      ? resolveChartTableItemCount(params.value(itemCountParam))
                                      : inferChartTableItemCountFromParams(params);
        return resolveChartTableItemKeyList(params.value(tableItemKeysParam), fallbackCount);
    }
    if (params.contains(itemCountParam))
        return chartTableItemKeysForCount(resolveChartTableItemCount(params.value(itemCountParam)));
    return chartTableItemKeysForCount(inferChartTableItemCountFromParams(params));
}

QList<BlueprintPortSchema> BlueprintNodeCatalog::expressionInputPorts(const QStringList &keys, const QCborMap &params)
{
    QList<BlueprintPortSchema> ports;
    for (const QString &key : keys) {
        const QString alias = BlueprintJson::text(params.value(expressionAliasParamKeyForInputKey(key))).trimmed();
        ports.append({key, alias.isEmpty() ? key : alias, BlueprintFlowKind::data, BlueprintValueType::any, false});
    }
    return ports;
}

QList<BlueprintParamSchema> BlueprintNodeCatalog::expressionAliasParams(const QStringList &keys)
{
    QList<BlueprintParamSchema> params;
    for (const QString &key : keys) {
        BlueprintParamSchema param;
        param.key = expressionAliasParamKeyForInputKey(key);
        param.label = expressionAliasLabel(key);
        param.type = BlueprintParamType::text;
        param.defaultValue = QString();
        param.description = tr("node_expr_alias_desc");
        params.append(param);
    }
    return params;
}

QString BlueprintNodeCatalog::expressionAliasLabel(const QString &variableKey)
{
    if (variableKey.size() == 1 && variableKey[0] >= u'a' && variableKey[0] <= u'h')
        return i18n(QStringLiteral("node_expr_alias_%1_label").arg(variableKey));
    return i18n(QStringLiteral("node_expr_alias_generic_label"), {{QStringLiteral("key"), variableKey}});
}

BlueprintParamSchema BlueprintNodeCatalog::expressionVariableCountParam()
{
    return integerParam("variableCount", 1, tr("node_expr_variable_count_label"))
        .range(1, maxExpressionVariables)
        .describe(tr("node_expr_variable_count_desc"));
}

BlueprintNodeSchema BlueprintNodeCatalog::expressionSchema(const QString &id, const QString &displayName,
                                                           BlueprintNodeCategory category, const QString &description,
                                                           const BlueprintPortSchema &output,
                                                           const BlueprintParamSchema &expression)
{
    // The list entry holds one variable; nodes get their own through schemaForNode.
    const QStringList keys{QStringLiteral("a")};
    BlueprintNodeSchema schema{
        .id = id,
        .displayName = displayName,
        .category = category,
        .description = description,
        .inputs = expressionInputPorts(keys),
        .outputs = {output},
    };
    schema.params = {expression, expressionVariableCountParam()};
    schema.params += expressionAliasParams(keys);
    return schema;
}

BlueprintNodeSchemaPtr BlueprintNodeCatalog::resolveDynamicExpressionSchema(const BlueprintNodeSchema &base,
                                                                            const BlueprintNodeInstance &node)
{
    const QStringList keys = resolveDynamicExpressionVariableKeys(node.params(), base.id);
    BlueprintParamSchema expression;
    if (const BlueprintParamSchema *own = base.paramByKey(u"expression")) {
        expression = *own;
    } else {
        const char *detailKey = base.id == QLatin1String("bool.expression") ? "node_bool_expression_detail_desc"
                                : base.id == QLatin1String("tool.number_expr")
                                    ? "node_tool_number_expression_detail_desc"
                                    : "node_tool_math_expression_detail_desc";
        expression =
            textParam("expression", QStringLiteral("a + b - c"), tr("node_expression_label")).describe(tr(detailKey));
    }
    BlueprintNodeSchema variant = base;
    variant.version = 1;
    variant.inputs = expressionInputPorts(keys, node.params());
    variant.params = {expression, expressionVariableCountParam()};
    variant.params += expressionAliasParams(keys);
    return schema(std::move(variant));
}

BlueprintNodeSchemaPtr BlueprintNodeCatalog::resolveChartTableSchema(const BlueprintNodeSchema &base,
                                                                     const BlueprintNodeInstance &node)
{
    const QStringList keys = resolveChartTableItemKeys(node.params());
    QList<BlueprintPortSchema> valueInputs;
    QList<BlueprintParamSchema> labelParams;
    for (const QString &key : keys) {
        const QString number = QString::number(*chartTableInputIndexForKey(key) + 1);
        const TranslationParams index{{QStringLiteral("index"), number}};
        valueInputs.append({key, i18n(QStringLiteral("node_chart_table_value_input_label"), index),
                            BlueprintFlowKind::data, BlueprintValueType::any, false});
        BlueprintParamSchema label;
        label.key = QStringLiteral("label") + number;
        label.label = i18n(QStringLiteral("node_chart_table_label_param_label"), index);
        label.type = BlueprintParamType::text;
        label.defaultValue = i18n(QStringLiteral("node_chart_table_item_label_default"), index);
        label.description = i18n(QStringLiteral("node_chart_table_item_label_desc"), index);
        labelParams.append(label);
    }
    BlueprintNodeSchema variant = base;
    variant.version = 1;
    variant.inputs = chartEventInputs(valueInputs);
    variant.params = base.params + labelParams;
    return schema(std::move(variant));
}
