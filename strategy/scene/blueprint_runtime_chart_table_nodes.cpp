#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>

using namespace BlueprintRuntimeChartScene;
using namespace BlueprintRuntimeValues;

namespace BlueprintRuntimeChartNodes {

namespace {

struct TableItem {
    QString label;
    QCborValue value;
};

QCborMap cell(const QString &text, const QString &textColor, const QString &align, bool emphasize,
              const QString &backgroundColor = {})
{
    QCborMap map{{QStringLiteral("text"), text},
                 {QStringLiteral("textColor"), textColor},
                 {QStringLiteral("align"), align},
                 {QStringLiteral("emphasize"), emphasize}};
    if (!backgroundColor.isEmpty())
        map.insert(QStringLiteral("backgroundColor"), backgroundColor);
    return map;
}

QCborMap row(const QCborArray &cells)
{
    return {{QStringLiteral("cells"), cells}};
}

QList<TableItem> tableItems(const BlueprintRuntimeNodeCall &call)
{
    QList<TableItem> items;
    for (const QString &key : BlueprintNodeCatalog::resolveChartTableItemKeys(call.node.params())) {
        QString label = visualString(
                            call.node.params().value(BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(key)))
                            .trimmed();
        if (label.isEmpty()) {
            const int index = BlueprintNodeCatalog::chartTableInputIndexForKey(key).value_or(0) + 1;
            label = i18n(QStringLiteral("node_chart_table_item_label_default"),
                         {{QStringLiteral("index"), QString::number(index)}});
        }
        items.append({label, isConnected(call.inputs, key) ? call.inputs.value(key) : QCborValue(nullptr)});
    }
    return items;
}

// The first `count` display texts of a column value; empty texts beyond it.
QStringList columnTexts(const QCborValue &value, int count)
{
    QStringList texts(count);
    if (!hasUsableInputValue(value))
        return texts;
    QCborValue source = value;
    if (source.isMap()) {
        for (const char *key : {"series", "close", "values", "items"}) {
            const QCborValue candidate = value.toMap().value(QLatin1String(key));
            if (!candidate.isNull() && !candidate.isUndefined()) {
                source = candidate;
                break;
            }
        }
    }
    if (source.isArray()) {
        const QCborArray list = source.toArray();
        for (int i = 0; i < count && i < list.size(); ++i)
            texts[i] = displayText(list.at(i));
        return texts;
    }
    texts[0] = displayText(source);
    return texts;
}

QCborArray topRows(const QList<TableItem> &items, const QString &headerBackground, int valueRows,
                   const QString &textColor, const QString &labelAlign, const QString &valueAlign)
{
    if (items.isEmpty())
        return {};
    QCborArray header;
    QList<QStringList> columns;
    for (const TableItem &item : items) {
        header.append(cell(item.label, textColor, labelAlign, true, headerBackground));
        columns.append(columnTexts(item.value, valueRows));
    }
    QCborArray rows{row(header)};
    for (int r = 0; r < valueRows; ++r) {
        QCborArray cells;
        for (const QStringList &column : columns)
            cells.append(cell(column.value(r), textColor, valueAlign, false));
        rows.append(row(cells));
    }
    return rows;
}

} // namespace

QString applyTransparency(const QString &color)
{
    const QString text = color.trimmed();
    if (text.isEmpty())
        return text;
    const QString alpha = QStringLiteral("47");
    if (text.startsWith(u'#')) {
        if (text.size() == 7)
            return u'#' + alpha + text.mid(1).toUpper();
        if (text.size() == 9)
            return u'#' + alpha + text.right(6).toUpper();
        return text.toUpper();
    }
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        if (text.size() == 10)
            return u'#' + alpha + text.right(6).toUpper();
        if (text.size() == 8)
            return u'#' + alpha + text.mid(2).toUpper();
    }
    return text;
}

QCborMap evaluateTable(const BlueprintRuntimeNodeCall &call)
{
    if (!call.eventActive)
        return {};
    const QString textColor = resolveColorText(call.param("textColor"), QStringLiteral("#FFFFFFFF"));
    const QString labelAlign = resolveEnumText(call.param("labelAlign"), QStringLiteral("start"));
    const QString valueAlign = resolveEnumText(call.param("valueAlign"), QStringLiteral("end"));
    const QString borderColor = visualString(call.param("borderColor")).trimmed();
    const QList<TableItem> items = tableItems(call);

    QCborArray rows;
    if (visualString(call.param("labelPosition")).trimmed() == u"top") {
        const int valueRows = static_cast<int>(std::clamp<qint64>(toInt(call.param("columnCount"), 3), 1, 6));
        rows = topRows(items, applyTransparency(borderColor), valueRows, textColor, labelAlign, valueAlign);
    } else {
        for (const TableItem &item : items) {
            rows.append(row({cell(item.label, textColor, labelAlign, true),
                             cell(displayText(item.value), textColor, valueAlign, false)}));
        }
    }
    const NodeRecipe recipe{.kind = QStringLiteral("table"),
                            .layerId = QStringLiteral("tables"),
                            .layerLabel = QStringLiteral("Tables"),
                            .layerZIndex = 60,
                            .nodeId = call.node.id(),
                            .pane = resolvePane(call.param("pane"), QStringLiteral("chart")),
                            .renderLayer = QStringLiteral("annotation"),
                            .visible = resolveVisible(call.param("visible")),
                            .zIndex = toInt(call.param("zIndex"), 0)};
    upsertNode(call.state, recipe, [&](QCborMap &node) {
        put(node, QStringLiteral("placement"), resolveEnumText(call.param("placement"), QStringLiteral("topRight")));
        put(node, QStringLiteral("title"), optionalText(call.param("title")));
        put(node, QStringLiteral("backgroundColor"), visualString(call.param("backgroundColor")).trimmed());
        put(node, QStringLiteral("borderColor"), borderColor);
        put(node, QStringLiteral("rows"), rows);
    });
    return passthrough({}, true);
}

} // namespace BlueprintRuntimeChartNodes
