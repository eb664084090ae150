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

// An item's input key and label (the default label in the language of the texts).
struct TableColumn {
    QString key;
    QString label;
};

QList<TableColumn> tableColumns(const QCborMap &params)
{
    QList<TableColumn> columns;
    for (const QString &key : BlueprintNodeCatalog::resolveChartTableItemKeys(params)) {
        QString label =
            visualString(params.value(BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(key))).trimmed();
        if (label.isEmpty()) {
            const int index = BlueprintNodeCatalog::chartTableInputIndexForKey(key).value_or(0) + 1;
            label = i18n(QStringLiteral("node_chart_table_item_label_default"),
                         {{QStringLiteral("index"), QString::number(index)}});
        }
        columns.append({key, label});
    }
    return columns;
}

// What a table's parameters make, worked out once per node and language.
struct TableSetup {
    quint64 textsRevision = 0;
    QList<TableColumn> columns;
    QString textColor;
    QString labelAlign;
    QString valueAlign;
    QString borderColor;
    bool labelsOnTop = false;
    int valueRows = 3;
    NodeRecipe recipe;
    QString placement;
    QCborValue title;
    QString backgroundColor;
};

std::shared_ptr<const TableSetup> tableSetup(const BlueprintRuntimeNodeCall &call)
{
    const quint64 revision = Translation::revision();
    return keptNodeSetup<TableSetup>(
        call.state, call.node.id(), call.node.params(),
        [&](const TableSetup &kept) { return kept.textsRevision == revision; },
        [&] {
            return TableSetup{.textsRevision = revision,
                              .columns = tableColumns(call.node.params()),
                              .textColor = resolveColorText(call.param("textColor"), QStringLiteral("#FFFFFFFF")),
                              .labelAlign = resolveEnumText(call.param("labelAlign"), QStringLiteral("start")),
                              .valueAlign = resolveEnumText(call.param("valueAlign"), QStringLiteral("end")),
                              .borderColor = visualString(call.param("borderColor")).trimmed(),
                              .labelsOnTop = visualString(call.param("labelPosition")).trimmed() == u"top",
                              .valueRows = static_cast<int>(
                                  std::clamp<qint64>(toInt(call.param("columnCount"), 3), 1, 6)),
                              .recipe = {.kind = QStringLiteral("table"),
                                         .layerId = QStringLiteral("tables"),
                                         .layerLabel = QStringLiteral("Tables"),
                                         .layerZIndex = 60,
                                         .nodeId = call.node.id(),
                                         .pane = resolvePane(call.param("pane"), QStringLiteral("chart")),
                                         .renderLayer = QStringLiteral("annotation"),
                                         .visible = resolveVisible(call.param("visible")),
                                         .zIndex = toInt(call.param("zIndex"), 0)},
                              .placement = resolveEnumText(call.param("placement"), QStringLiteral("topRight")),
                              .title = optionalText(call.param("title")),
                              .backgroundColor = visualString(call.param("backgroundColor")).trimmed()};
        });
}

QList<TableItem> tableItems(const BlueprintRuntimeNodeCall &call, const QList<TableColumn> &columns)
{
    QList<TableItem> items;
    items.reserve(columns.size());
    for (const TableColumn &column : columns)
        items.append(
            {column.label, isConnected(call.inputs, column.key) ? call.inputs.value(column.key) : QCborValue(nullptr)});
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
    const std::shared_ptr<const TableSetup> setup = tableSetup(call);
    const QString &textColor = setup->textColor;
    const QList<TableItem> items = tableItems(call, setup->columns);

    QCborArray rows;
    if (setup->labelsOnTop) {
        rows = topRows(items, applyTransparency(setup->borderColor), setup->valueRows, textColor, setup->labelAlign,
                       setup->valueAlign);
    } else {
        for (const TableItem &item : items) {
            rows.append(row({cell(item.label, textColor, setup->labelAlign, true),
                             cell(displayText(item.value), textColor, setup->valueAlign, false)}));
        }
    }
    upsertNode(call.state, setup->recipe, [&](QCborMap &node) {
        put(node, QStringLiteral("placement"), setup->placement);
        put(node, QStringLiteral("title"), setup->title);
        put(node, QStringLiteral("backgroundColor"), setup->backgroundColor);
        put(node, QStringLiteral("borderColor"), setup->borderColor);
        put(node, QStringLiteral("rows"), rows);
    });
    return passthrough({}, true);
}

} // namespace BlueprintRuntimeChartNodes
