#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/templates/blueprint_template_texts.h"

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
    static const QCborMap keys = keysWithNulls({"text", "textColor", "align", "emphasize"});
    static const QCborMap keysWithBackground = keysWithNulls(
        {"text", "textColor", "align", "emphasize", "backgroundColor"});
    if (backgroundColor.isEmpty())
        return keyedMap(keys, {text, textColor, align, emphasize});
    return keyedMap(keysWithBackground, {text, textColor, align, emphasize, backgroundColor});
}

// A cell made from one that holds everything but its text: copying it and
// writing the text costs one allocation instead of one per field.
QCborMap cellWithText(const QCborMap &prototype, const QString &text)
{
    QCborMap made = prototype;
    made.begin().value() = text;
    return made;
}

QCborMap row(const QCborArray &cells)
{
    return {{QStringLiteral("cells"), cells}};
}

// An item's input key (also in Latin-1, as an input view is asked) and
// label (the default label in the language of the texts).
struct TableColumn {
    QString key;
    QString label;
    QByteArray keyLatin1;
};

QList<TableColumn> tableColumns(const QCborMap &params)
{
    QList<TableColumn> columns;
    for (const QString &key : BlueprintNodeCatalog::resolveChartTableItemKeys(params)) {
        QString label = BlueprintTemplateTexts::shown(
            visualString(params.value(BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(key))).trimmed());
        if (label.isEmpty()) {
            const int index = BlueprintNodeCatalog::chartTableInputIndexForKey(key).value_or(0) + 1;
            label = i18n(QStringLiteral("node_chart_table_item_label_default"),
                         {{QStringLiteral("index"), QString::number(index)}});
        }
        columns.append({key, label, key.toLatin1()});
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
    // The cells that follow from the parameters alone: each column's label
    // cell (beside its value, or the header on top) and a value cell
    // without its text.
    QList<QCborMap> labelCells;
    QCborMap valueCell;
};

TableSetup withCells(TableSetup setup)
{
    const QString headerBackground = applyTransparency(setup.borderColor);
    for (const TableColumn &column : setup.columns)
        setup.labelCells.append(setup.labelsOnTop
                                    ? cell(column.label, setup.textColor, setup.labelAlign, true, headerBackground)
                                    : cell(column.label, setup.textColor, setup.labelAlign, true));
    setup.valueCell = cell({}, setup.textColor, setup.valueAlign, false);
    return setup;
}

std::shared_ptr<const TableSetup> tableSetup(const BlueprintRuntimeNodeCall &call)
{
    const quint64 revision = Translation::revision();
    return keptNodeSetup<TableSetup>(
        call.state, call.node.id(), call.node.params(),
        [&](const TableSetup &kept) { return kept.textsRevision == revision; },
        [&] {
            return withCells(
                TableSetup{.textsRevision = revision,
                           .columns = tableColumns(call.node.params()),
                           .textColor = resolveColorText(call.param("textColor"), QStringLiteral("#FFFFFFFF")),
                           .labelAlign = resolveEnumText(call.param("labelAlign"), QStringLiteral("start")),
                           .valueAlign = resolveEnumText(call.param("valueAlign"), QStringLiteral("end")),
                           .borderColor = visualString(call.param("borderColor")).trimmed(),
                           .labelsOnTop = visualString(call.param("labelPosition")).trimmed() == u"top",
                           .valueRows = static_cast<int>(std::clamp<qint64>(toInt(call.param("columnCount"), 3), 1, 6)),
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
                           .title = shownText(call.param("title")),
                           .backgroundColor = visualString(call.param("backgroundColor")).trimmed()});
        });
}

// The value of an item shown as one text (see displayText): a number or
// boolean its source published is taken as it stands, and a map's number
// under "value", which the map shows as, as that number, so no source's
// outputs map is made to read one number out of it.
QCborValue shownValue(const BlueprintRuntimeInputView &view, QLatin1StringView key)
{
    if (const std::optional<BlueprintExpressionScalar> published = view.publishedScalar(key))
        return published->toCbor();
    return view.value(key);
}

// `shown`: each value is shown as one text (not a column of a series' values).
QList<TableItem> tableItems(const BlueprintRuntimeNodeCall &call, const QList<TableColumn> &columns, bool shown)
{
    QList<TableItem> items;
    items.reserve(columns.size());
    // Read by port, an item is asked of its sources; else of the inputs map.
    if (const BlueprintRuntimeInputView *view = call.inputView) {
        for (const TableColumn &column : columns) {
            const QLatin1StringView key(column.keyLatin1);
            items.append({column.label, !view->connected(key) ? QCborValue(nullptr)
                                        : shown               ? shownValue(*view, key)
                                                              : view->value(key)});
        }
        return items;
    }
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

QCborArray topRows(const QList<TableItem> &items, const TableSetup &setup)
{
    if (items.isEmpty())
        return {};
    QCborArray header;
    QList<QStringList> columns;
    for (qsizetype i = 0; i < items.size(); ++i) {
        header.append(setup.labelCells.at(i));
        columns.append(columnTexts(items.at(i).value, setup.valueRows));
    }
    QCborArray rows{row(header)};
    for (int r = 0; r < setup.valueRows; ++r) {
        QCborArray cells;
        for (const QStringList &column : columns)
            cells.append(cellWithText(setup.valueCell, column.value(r)));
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
    // Every write puts the same fields anew, so a backtest's table waits
    // beside the scene and its rows are made once, when the scene is read.
    upsertReplacing(call.state, setup, setup->recipe,
                    [setup, items = tableItems(call, setup->columns, !setup->labelsOnTop)](QCborMap &node) {
                        QCborArray rows;
                        if (setup->labelsOnTop) {
                            rows = topRows(items, *setup);
                        } else {
                            for (qsizetype i = 0; i < items.size(); ++i)
                                rows.append(row({setup->labelCells.at(i),
                                                 cellWithText(setup->valueCell, displayText(items.at(i).value))}));
                        }
                        put(node, QStringLiteral("placement"), setup->placement);
                        put(node, QStringLiteral("title"), setup->title);
                        put(node, QStringLiteral("backgroundColor"), setup->backgroundColor);
                        put(node, QStringLiteral("borderColor"), setup->borderColor);
                        put(node, QStringLiteral("rows"), rows);
                    });
    return passthrough({}, true);
}

} // namespace BlueprintRuntimeChartNodes
