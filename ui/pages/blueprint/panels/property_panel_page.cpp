#include "ui/pages/blueprint/panels/property_panel_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_types.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/widget_background.h"
#include "ui/pages/blueprint/panels/blueprint_param_help.h"
#include "ui/pages/blueprint/panels/property_param_editors.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr QRgb kOutgoing = 0xFF32A5E4;
constexpr QRgb kRemoveRed = 0xFFED201D;
constexpr QRgb kTileFill = 0xFF222222;
constexpr QRgb kTileBorder = 0xFF303030;
constexpr auto kDeleteGlyph = static_cast<MaterialGlyph>(0xe872);
constexpr auto kEditGlyph = static_cast<MaterialGlyph>(0xe3c9);
constexpr auto kCloseGlyph = static_cast<MaterialGlyph>(0xe5cd);

PropertyPanelController *panel()
{
    return ServiceLocator::instance().find<PropertyPanelController>();
}

TextWidget *label(const QString &content, QRgb color, double size = 12, int weight = 400, int maxLines = 0)
{
    TextWidget::Options options;
    options.style = TextStyle{QColor::fromRgba(color), size, weight};
    if (maxLines > 0) {
        options.maxLines = maxLines;
        options.overflow = TextOverflow::Ellipsis;
        options.softWrap = maxLines > 1;
    }
    return new TextWidget(content, options);
}

// Ids the user may select and copy.
QLabel *selectableText(const QString &content, const QString &name)
{
    auto *text = new QLabel(content);
    text->setObjectName(name);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::secondaryText));
    text->setPalette(palette);
    QFont font = text->font();
    font.setPixelSize(11);
    text->setFont(font);
    return text;
}

QScrollArea *scrolling(QWidget *column)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    fillWidgetBackground(scroll->viewport(), AppColors::body);
    fillWidgetBackground(column, AppColors::body);
    return scroll;
}

QString flowLabelKey(BlueprintFlowKind kind)
{
    switch (kind) {
    case BlueprintFlowKind::data:
        return QStringLiteral("blueprint_flow_kind_data_label");
    case BlueprintFlowKind::event:
        return QStringLiteral("blueprint_flow_kind_event_label");
    case BlueprintFlowKind::ui:
        return QStringLiteral("blueprint_flow_kind_ui_label");
    }
    return {};
}

QCborValue paramValueOf(const BlueprintNodeInstance &node, const BlueprintParamSchema &param)
{
    const QCborValue value = node.params().value(param.key);
    return value.isNull() || value.isUndefined() ? param.defaultValue : value;
}

QString cborText(const QCborValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return trimBlueprintTrailingZeros(QString::number(value.toDouble(), 'g', 15));
    return {};
}

QList<BlueprintPortSchema> chartTableItemPorts(const BlueprintNodeSchema &schema)
{
    QList<BlueprintPortSchema> ports;
    for (const BlueprintPortSchema &port : schema.inputs)
        if (BlueprintNodeCatalog::chartTableInputIndexForKey(port.key))
            ports << port;
    return ports;
}

bool isHiddenParam(const QString &schemaId, const QString &key)
{
    if (BlueprintNodeCatalog::isDynamicExpressionNode(schemaId)
        && (key == u"variableCount" || BlueprintNodeCatalog::isExpressionAliasParamKey(key)))
        return true;
    return BlueprintNodeCatalog::isChartTablesNode(schemaId)
           && (key == u"itemCount" || BlueprintNodeCatalog::isChartTableLabelParamKey(key));
}

QList<BlueprintParamSchema> visibleParams(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema)
{
    QList<BlueprintParamSchema> params;
    for (const BlueprintParamSchema &param : schema.params)
        if (!isHiddenParam(node.schemaId(), param.key))
            params << param;
    return params;
}

// One tab of the header: the label, white with an accent underline while active.
class HeaderTab : public QWidget {
public:
    HeaderTab(const QString &key, std::function<void()> onTap) : m_key(key), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
    }
    void setActive(bool active)
    {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(m_active ? AppColors::white : AppColors::secondaryText));
        painter.drawText(rect(), Qt::AlignCenter, i18n(m_key));
        if (m_active)
            painter.fillRect(QRect(0, height() - 2, width(), 2), QColor::fromRgba(AppColors::accent));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    QString m_key;
    std::function<void()> m_onTap;
    bool m_active = false;
};

// One connection of the selected node: direction and flow, the two ends and a delete icon.
class ConnectionTile : public QWidget {
public:
    ConnectionTile(bool selected, std::function<void()> onSelect)
        : m_selected(selected), m_onSelect(std::move(onSelect))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QColor::fromRgba(m_selected ? AppColors::accent : kTileBorder));
        painter.setBrush(m_selected ? AppColors::withOpacity(AppColors::accent, 0.16) : QColor::fromRgba(kTileFill));
        painter.drawRoundedRect(box, 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onSelect)
            m_onSelect();
    }

private:
    bool m_selected;
    std::function<void()> m_onSelect;
};

QWidget *framedBox(QVBoxLayout *&column)
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("framedBox"));
    box->setFrameShape(QFrame::StyledPanel);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(kTileBorder));
    palette.setColor(QPalette::Window, QColor::fromRgba(kTileFill));
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    return box;
}

} // namespace

PropertyPanelPage::PropertyPanelPage(PropertyPanelController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("propertyPanelPage"));
    fillWidgetBackground(this, AppColors::body);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);

    m_subscriptions.push_back(m_controller.activeTab.listen([this](const auto &) { scheduleRefresh(); }));
    if (BlueprintController *editor = m_controller.root()) {
        m_subscriptions.push_back(
            editor->documents().activeBlueprintId.listen([this](const QString &) { scheduleRefresh(); }));
        m_subscriptions.push_back(editor->files().blueprints().listen([this](const auto &) { scheduleRefresh(); }));
        m_subscriptions.push_back(
            editor->canvas().selectedNodeId.listen([this](const QString &) { scheduleRefresh(); }));
        m_subscriptions.push_back(
            editor->canvas().selectedConnectionId.listen([this](const QString &) { scheduleRefresh(); }));
        m_subscriptions.push_back(
            editor->canvas().selectedCanvasGroupId.listen([this](const QString &) { scheduleRefresh(); }));
    }
    m_localeListener = Translation::addLocaleListener([self = QPointer<PropertyPanelPage>(this)] {
        if (self) {
            self->m_signature.clear();
            self->scheduleRefresh();
        }
    });
    refreshNow();
}

PropertyPanelPage::~PropertyPanelPage()
{
    Translation::removeLocaleListener(m_localeListener);
    m_subscriptions.clear();
    // The fields go first, so their waiting text is committed while the editor is there.
    m_refreshers.clear();
    delete m_content;
}

QWidget *PropertyPanelPage::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("propertyPanelHeader"));
    header->setFixedHeight(36);
    fillWidgetBackground(header, AppColors::body);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto addTab = [&](const QString &key, BlueprintPropertyPanelTab tab, const QString &name) {
        auto *item = new HeaderTab(key, [this, tab] { m_controller.switchBottomTab(tab); });
        item->setObjectName(name);
        row->addWidget(item, 1);
        auto refresh = [this, item, tab] { item->setActive(m_controller.activeTab() == tab); };
        refresh();
        m_subscriptions.push_back(m_controller.activeTab.listen([refresh](const auto &) { refresh(); }));
    };
    addTab(QStringLiteral("properties_panel"), BlueprintPropertyPanelTab::property,
           QStringLiteral("propertyTab:property"));
    addTab(QStringLiteral("runtime_config"), BlueprintPropertyPanelTab::runtime, QStringLiteral("propertyTab:runtime"));
    auto *border = new QFrame(header);
    border->setFrameShape(QFrame::HLine);
    border->setFixedHeight(1);
    fillWidgetBackground(border, AppColors::bodyBorder);
    border->setGeometry(0, 35, 4000, 1);
    return header;
}

void PropertyPanelPage::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refreshNow(); }, Qt::QueuedConnection);
}

void PropertyPanelPage::refreshNow()
{
    m_refreshQueued = false;
    const QString current = signature();
    if (current != m_signature || !m_content) {
        m_signature = current;
        rebuild();
        return;
    }
    for (const std::function<void()> &refresher : std::vector<std::function<void()>>(m_refreshers))
        refresher();
}

// What decides the layout of the content; values are refreshed in place.
QString PropertyPanelPage::signature() const
{
    BlueprintController *editor = m_controller.root();
    if (!editor)
        return QStringLiteral("none");
    if (m_controller.activeTab() == BlueprintPropertyPanelTab::runtime) {
        if (!editor->documents().activeDocument())
            return QStringLiteral("runtime|none");
        QStringList parts{QStringLiteral("runtime"), editor->documents().activeBlueprintId(),
                          m_controller.isProtectedRuntimePackage() ? QStringLiteral("p") : QStringLiteral("s"),
                          m_controller.blueprintVisibility()};
        for (const BlueprintProjectParameterOption &option : m_controller.activeProjectParameters())
            parts << option.id() << option.label << option.description << blueprintEnumName(option.param.type)
                  << option.param.options.join(u',');
        return parts.join(u'|');
    }
    const std::optional<BlueprintCanvasGroup> group = m_controller.selectedCanvasGroup();
    const std::optional<BlueprintConnection> connection = m_controller.selectedConnection();
    if (group && !connection)
        return QStringLiteral("group|") + group->id();
    const std::optional<BlueprintNodeInstance> node = m_controller.selectedNode();
    const BlueprintNodeSchemaPtr schema = m_controller.selectedSchema();
    if (node && schema) {
        QStringList parts{QStringLiteral("node"), node->id(), schema->id, schema->shownName()};
        for (const BlueprintParamSchema &param : visibleParams(*node, *schema))
            parts << param.key << param.label << blueprintEnumName(param.type) << param.options.join(u',');
        return parts.join(u'|');
    }
    if (connection) {
        const auto nameOf = [this](const QString &nodeId) {
            const BlueprintNodeSchemaPtr end = m_controller.schemaByNodeId(nodeId);
            return end ? end->shownName() : QStringLiteral("-");
        };
        return QStringList{QStringLiteral("connection"),
                           connection->id(),
                           connection->fromNodeId(),
                           connection->fromPortKey(),
                           connection->toNodeId(),
                           connection->toPortKey(),
                           nameOf(connection->fromNodeId()),
                           nameOf(connection->toNodeId()),
                           blueprintEnumName(connection->flowKind())}
            .join(u'|');
    }
    return QStringLiteral("placeholder");
}

void PropertyPanelPage::rebuild()
{
    // Old fields commit their waiting text as they go.
    m_refreshers.clear();
    if (m_content) {
        m_body->removeWidget(m_content);
        delete m_content;
    }
    m_content = m_controller.activeTab() == BlueprintPropertyPanelTab::runtime ? buildRuntimeTabContent()
                                                                               : buildPropertyMainContent();
    m_body->addWidget(m_content, 1);
}

// ---- property tab ----------------------------------------------------------------------

QWidget *PropertyPanelPage::buildPropertyMainContent()
{
    const std::optional<BlueprintCanvasGroup> group = m_controller.selectedCanvasGroup();
    const std::optional<BlueprintConnection> connection = m_controller.selectedConnection();
    if (group && !connection)
        return buildCanvasGroupInfo();
    const std::optional<BlueprintNodeInstance> node = m_controller.selectedNode();
    const BlueprintNodeSchemaPtr schema = m_controller.selectedSchema();
    if (node && schema) {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(15, 12, 15, 12);
        layout->setSpacing(10);
        layout->addWidget(buildNodeInfo(*node, schema));
        buildParamEditor(layout, *node, schema);
        layout->addSpacing(8);
        layout->addWidget(buildConnectionsSection(node->id()));
        layout->addStretch(1);
        QScrollArea *scroll = scrolling(column);
        scroll->setObjectName(QStringLiteral("propertyNodeView"));
        return scroll;
    }
    if (connection)
        return buildConnectionInfo();
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("propertyPlaceholder"));
    auto *layout = new QVBoxLayout(column);
    auto *box = new QWidget;
    box->setFixedHeight(120);
    auto *inner = new QVBoxLayout(box);
    TextWidget *text = label(QStringLiteral("select_node_or_connection"), AppColors::secondaryText, 12);
    text->setObjectName(QStringLiteral("propertyPlaceholderText"));
    inner->addWidget(text, 0, Qt::AlignCenter);
    layout->addWidget(box);
    layout->addStretch(1);
    return scrolling(column);
}

QWidget *PropertyPanelPage::buildNodeInfo(const BlueprintNodeInstance &node, const BlueprintNodeSchemaPtr &schema)
{
    auto *info = new QWidget;
    auto *column = new QVBoxLayout(info);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    TextWidget *title = label(schema->shownName(), AppColors::white, 15, 700);
    title->setObjectName(QStringLiteral("nodeTitle"));
    column->addWidget(title);
    if (!schema->description.isEmpty())
        column->addWidget(label(schema->description, AppColors::secondaryText, 12));
    column->addWidget(selectableText(i18n(QStringLiteral("node_id_label"), {{QStringLiteral("id"), node.id()}}),
                                     QStringLiteral("nodeIdText")));
    column->addWidget(selectableText(i18n(QStringLiteral("schema_id_label"), {{QStringLiteral("id"), schema->id}}),
                                     QStringLiteral("schemaIdText")));
    column->addSpacing(4);
    column->addWidget(label(QStringLiteral("node_remark"), AppColors::text, 12, 500));
    const QString nodeId = node.id();
    auto *note = new PendingTextField({.pendingKey = QStringLiteral("note:") + nodeId,
                                       // A built-in template's note reads in the trader's language
                                       // until the user types their own.
                                       .text = BlueprintTemplateTexts::shown(m_controller.nodeNoteOf(nodeId)),
                                       .hint = QStringLiteral("enter_node_remark_optional"),
                                       // A few lines high: a long note reads from its start.
                                       .minLines = 3,
                                       .maxLines = 3,
                                       .commit = [nodeId](const QString &text) {
                                           if (auto *controller = panel())
                                               controller->setNodeNote(nodeId, text);
                                       }});
    note->setObjectName(QStringLiteral("nodeNoteField"));
    column->addWidget(note);
    m_refreshers.push_back([this, field = QPointer<PendingTextField>(note), nodeId] {
        if (field)
            field->setValue(BlueprintTemplateTexts::shown(m_controller.nodeNoteOf(nodeId)));
    });
    ButtonWidget *remove = ButtonWidget::secondary(QStringLiteral("delete_node"), [] {
        if (auto *controller = panel())
            controller->removeSelectedNode();
    });
    remove->setObjectName(QStringLiteral("deleteNodeButton"));
    column->addWidget(remove, 0, Qt::AlignLeft);
    return info;
}

void PropertyPanelPage::buildParamEditor(QVBoxLayout *column, const BlueprintNodeInstance &node,
                                         const BlueprintNodeSchemaPtr &schema)
{
    const bool dynamic = BlueprintNodeCatalog::isDynamicExpressionNode(node.schemaId());
    const bool tables = BlueprintNodeCatalog::isChartTablesNode(node.schemaId());
    const QList<BlueprintParamSchema> params = visibleParams(node, *schema);
    if (params.isEmpty() && !dynamic && !tables) {
        column->addWidget(label(QStringLiteral("node_has_no_configurable_params"), AppColors::secondaryText, 12));
        return;
    }
    const QString nodeId = node.id();
    for (const BlueprintParamSchema &param : params) {
        auto *tile = new ParamEditorTile(param, paramValueOf(node, param), [param](const QString &text) {
            if (auto *controller = panel())
                controller->updateParam(param, text);
        });
        column->addWidget(tile);
        m_refreshers.push_back([this, tile = QPointer<ParamEditorTile>(tile), param] {
            const std::optional<BlueprintNodeInstance> current = m_controller.selectedNode();
            if (tile && current)
                tile->setValue(paramValueOf(*current, param));
        });
    }
    if (dynamic) {
        addKeyedParamList(column, nodeId,
                          {.texts = {.title = QStringLiteral("expression_variables"),
                                     .add = QStringLiteral("add_expression_variable"),
                                     .hint = QStringLiteral("expression_variable_alias_hint"),
                                     .removeTooltip = QStringLiteral("remove_expression_variable"),
                                     .namePrefix = QStringLiteral("expressionVariable")},
                           .objectName = QStringLiteral("expressionVariableList"),
                           .maxItems = BlueprintDocumentEditor::kMaxExpressionVariables,
                           .add = &PropertyPanelController::addMathExpressionVariable,
                           .remove = &PropertyPanelController::removeMathExpressionVariable,
                           .paramKeyOf = &BlueprintNodeCatalog::expressionAliasParamKeyForInputKey,
                           .itemsOf = [](const BlueprintNodeInstance &current,
                                         const BlueprintNodeSchema &currentSchema) {
                               QList<KeyedInputList::Item> items;
                               for (const BlueprintPortSchema &port : currentSchema.inputs) {
                                   const QString aliasKey = BlueprintNodeCatalog::expressionAliasParamKeyForInputKey(
                                       port.key);
                                   items << KeyedInputList::Item{port.key, port.key, port.key,
                                                                 cborText(current.params().value(aliasKey))};
                               }
                               return items;
                           }});
    }
    if (tables) {
        addKeyedParamList(
            column, nodeId,
            {.texts = {.title = QStringLiteral("chart_table_values"),
                       .add = QStringLiteral("add_chart_table_value"),
                       .hint = QStringLiteral("chart_table_value_label_hint"),
                       .removeTooltip = QStringLiteral("remove_chart_table_value"),
                       .namePrefix = QStringLiteral("chartTableItem")},
             .objectName = QStringLiteral("chartTableItemList"),
             .maxItems = BlueprintDocumentEditor::kMaxChartTableItems,
             .add = &PropertyPanelController::addChartTableItem,
             .remove = &PropertyPanelController::removeChartTableItem,
             .paramKeyOf = &BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey,
             .itemsOf = [](const BlueprintNodeInstance &current, const BlueprintNodeSchema &currentSchema) {
                 QList<KeyedInputList::Item> items;
                 for (const BlueprintPortSchema &port : chartTableItemPorts(currentSchema)) {
                     const int index = BlueprintNodeCatalog::chartTableInputIndexForKey(port.key).value_or(0);
                     const QString labelKey = BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(port.key);
                     // An item without a stored label shows its default as real text.
                     const QString text = current.params().contains(labelKey)
                                              ? cborText(current.params().value(labelKey))
                                              : i18n(QStringLiteral("node_chart_table_item_label_default"),
                                                     {{QStringLiteral("index"), QString::number(index + 1)}});
                     items << KeyedInputList::Item{port.key, port.label, port.label, text};
                 }
                 return items;
             }});
    }
}

// A list of keyed text fields of the node (expression variables, table
// items): each edit stores its trimmed text under the key's parameter, and
// the list follows the node as the document changes.
void PropertyPanelPage::addKeyedParamList(QVBoxLayout *column, const QString &nodeId, KeyedParamList keyed)
{
    auto *list = new KeyedInputList(
        keyed.texts, keyed.maxItems,
        [nodeId, add = keyed.add] {
            if (auto *controller = panel())
                (controller->*add)(nodeId);
        },
        [nodeId, remove = keyed.remove](const QString &key) {
            if (auto *controller = panel())
                (controller->*remove)(key, nodeId);
        },
        [nodeId, paramKeyOf = keyed.paramKeyOf](const QString &key, const QString &text) {
            if (auto *controller = panel())
                controller->updateNodeParamValue(paramKeyOf(key), nodeId, text.trimmed());
        });
    list->setObjectName(keyed.objectName);
    column->addWidget(list);
    auto sync = [this, list = QPointer<KeyedInputList>(list), itemsOf = std::move(keyed.itemsOf)] {
        const std::optional<BlueprintNodeInstance> current = m_controller.selectedNode();
        const BlueprintNodeSchemaPtr currentSchema = m_controller.selectedSchema();
        if (list && current && currentSchema)
            list->sync(itemsOf(*current, *currentSchema));
    };
    sync();
    m_refreshers.push_back(sync);
}

QWidget *PropertyPanelPage::buildConnectionsSection(const QString &nodeId)
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("connectionsSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto state = std::make_shared<QString>();
    auto fill = [this, section = QPointer<QWidget>(section), column, nodeId, state] {
        if (!section)
            return;
        const QList<BlueprintConnection> connections = m_controller.selectedNodeConnections();
        const QString selectedId = m_controller.root() ? m_controller.root()->canvas().selectedConnectionId()
                                                       : QString();
        const auto nameOf = [this](const QString &id) {
            const BlueprintNodeSchemaPtr schema = m_controller.schemaByNodeId(id);
            return schema ? schema->shownName() : id;
        };
        QStringList parts{selectedId};
        for (const BlueprintConnection &connection : connections)
            parts << connection.id() << connection.fromNodeId() << connection.fromPortKey() << connection.toNodeId()
                  << connection.toPortKey() << nameOf(connection.fromNodeId()) << nameOf(connection.toNodeId());
        const QString signature = parts.join(u'|');
        if (signature == *state)
            return;
        *state = signature;
        while (QLayoutItem *item = column->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        column->addWidget(label(i18n(QStringLiteral("connection_relation_count"),
                                     {{QStringLiteral("count"), QString::number(connections.size())}}),
                                AppColors::white, 13, 600));
        if (connections.isEmpty()) {
            column->addWidget(label(QStringLiteral("current_node_no_connections"), AppColors::secondaryText, 12));
            return;
        }
        for (const BlueprintConnection &connection : connections) {
            const QString id = connection.id();
            auto *tile = new ConnectionTile(id == selectedId, [id] {
                if (auto *controller = panel())
                    controller->selectConnection(id);
            });
            tile->setObjectName(QStringLiteral("connectionTile:") + id);
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(10, 8, 6, 8);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(4);
            const bool outgoing = connection.fromNodeId() == nodeId;
            TextWidget *direction = label(i18n(outgoing ? QStringLiteral("output_label")
                                                        : QStringLiteral("input_label"))
                                              + QStringLiteral(" · ") + i18n(flowLabelKey(connection.flowKind())),
                                          outgoing ? kOutgoing : AppColors::secondaryText, 12, 600);
            direction->setObjectName(QStringLiteral("connectionDirection"));
            texts->addWidget(direction);
            texts->addWidget(label(nameOf(connection.fromNodeId()) + u'.' + connection.fromPortKey()
                                       + QStringLiteral(" -> ") + nameOf(connection.toNodeId()) + u'.'
                                       + connection.toPortKey(),
                                   AppColors::text, 11));
            row->addLayout(texts, 1);
            ButtonWidget::Options remove;
            remove.icon = new IconWidget(kDeleteGlyph, IconWidget::Options::sized(16, QColor::fromRgba(kRemoveRed)));
            remove.width = 24;
            remove.height = 24;
            remove.onTap = [id] {
                if (auto *controller = panel())
                    controller->removeConnection(id);
            };
            auto *removeButton = new ButtonWidget(ButtonWidgetType::Icon, remove);
            removeButton->setObjectName(QStringLiteral("connectionTileRemove"));
            removeButton->setCursor(Qt::PointingHandCursor);
            row->addWidget(removeButton, 0, Qt::AlignVCenter);
            column->addWidget(tile);
        }
    };
    fill();
    m_refreshers.push_back(fill);
    return section;
}

QWidget *PropertyPanelPage::buildConnectionInfo()
{
    const std::optional<BlueprintConnection> connection = m_controller.selectedConnection();
    auto *column = new QWidget;
    auto *outer = new QVBoxLayout(column);
    outer->setContentsMargins(15, 12, 15, 12);
    QVBoxLayout *inner = nullptr;
    QWidget *box = framedBox(inner);
    box->setObjectName(QStringLiteral("connectionView"));
    const auto nameOf = [this](const QString &nodeId) {
        const BlueprintNodeSchemaPtr schema = m_controller.schemaByNodeId(nodeId);
        return schema ? schema->shownName() : QStringLiteral("-");
    };
    inner->addWidget(label(QStringLiteral("connection_info"), AppColors::white, 14, 700));
    inner->addWidget(label(i18n(QStringLiteral("connection_type"),
                                {{QStringLiteral("type"), i18n(flowLabelKey(connection->flowKind()))}}),
                           AppColors::text, 12));
    TextWidget *ends = label(nameOf(connection->fromNodeId()) + u'.' + connection->fromPortKey()
                                 + QStringLiteral(" -> ") + nameOf(connection->toNodeId()) + u'.'
                                 + connection->toPortKey(),
                             AppColors::text, 12);
    ends->setObjectName(QStringLiteral("connectionEnds"));
    inner->addWidget(ends);
    const QString id = connection->id();
    ButtonWidget *remove = ButtonWidget::secondary(QStringLiteral("delete_connection"), [id] {
        if (auto *controller = panel())
            controller->removeConnection(id);
    });
    remove->setObjectName(QStringLiteral("deleteConnectionButton"));
    inner->addWidget(remove, 0, Qt::AlignLeft);
    outer->addWidget(box);
    outer->addStretch(1);
    return scrolling(column);
}

QWidget *PropertyPanelPage::buildCanvasGroupInfo()
{
    const BlueprintCanvasGroup group = *m_controller.selectedCanvasGroup();
    const QString groupId = group.id();
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("canvasGroupView"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->setSpacing(8);
    layout->addWidget(label(QStringLiteral("background_board"), AppColors::white, 15, 700));
    layout->addWidget(label(QStringLiteral("background_board_editor_only_note"), AppColors::secondaryText, 12));
    layout->addWidget(
        selectableText(i18n(QStringLiteral("background_board_id_label"), {{QStringLiteral("id"), groupId}}),
                       QStringLiteral("groupIdText")));
    layout->addWidget(label(QStringLiteral("title"), AppColors::text, 12, 500));
    // A cleared title keeps the one the view was built with.
    const QString builtTitle = group.title();
    const auto commitTitle = [groupId, builtTitle](const QString &text) {
        const QString trimmed = text.trimmed();
        if (auto *controller = panel())
            controller->updateCanvasGroup(groupId, trimmed.isEmpty() ? builtTitle : trimmed, std::nullopt);
    };
    InputWidget::Options titleOptions;
    titleOptions.hintText = QStringLiteral("enter_background_board_title");
    titleOptions.borderColor = QColor::fromRgba(AppColors::outline);
    titleOptions.contentPadding = QMargins(8, 7, 8, 7);
    titleOptions.onChanged = commitTitle;
    titleOptions.onSubmitted = commitTitle;
    auto *title = new InputWidget(InputWidgetType::TextBorder, titleOptions);
    title->setObjectName(QStringLiteral("groupTitleField"));
    title->setText(group.title());
    layout->addWidget(title);
    m_refreshers.push_back([this, title = QPointer<InputWidget>(title)] {
        const std::optional<BlueprintCanvasGroup> current = m_controller.selectedCanvasGroup();
        if (title && current && !title->editor()->hasFocus() && title->text() != current->title())
            title->setText(current->title());
    });

    layout->addWidget(label(QStringLiteral("background_color"), AppColors::text, 12, 500));
    auto *colorRow = new QHBoxLayout;
    colorRow->setSpacing(10);
    const QColor initial = QColor::fromRgba(parseBlueprintColor(group.color(), AppColors::accent));
    ColorPickerDropdown::Options picker;
    picker.value = initial;
    picker.title = QStringLiteral("choose_color");
    picker.onChanged = [groupId](const QColor &color) {
        if (auto *controller = panel())
            controller->updateCanvasGroup(groupId, std::nullopt, formatMountColorValue(color.rgba()));
    };
    auto *swatch = new ColorPickerDropdown(picker);
    swatch->setObjectName(QStringLiteral("groupColorPicker"));
    colorRow->addWidget(swatch);
    TextWidget *colorText = label(blueprintColorToHex(initial.rgba()), AppColors::text, 12);
    colorText->setObjectName(QStringLiteral("groupColorText"));
    colorRow->addWidget(colorText, 1);
    layout->addLayout(colorRow);
    m_refreshers.push_back(
        [this, swatch = QPointer<ColorPickerDropdown>(swatch), colorText = QPointer<TextWidget>(colorText)] {
            const std::optional<BlueprintCanvasGroup> current = m_controller.selectedCanvasGroup();
            if (!swatch || !colorText || !current)
                return;
            const QColor color = QColor::fromRgba(parseBlueprintColor(current->color(), AppColors::accent));
            swatch->setValue(color);
            colorText->setText(blueprintColorToHex(color.rgba()));
        });
    layout->addWidget(label(QStringLiteral("resize_canvas_group_hint"), AppColors::secondaryText, 12));
    ButtonWidget *remove = ButtonWidget::secondary(QStringLiteral("delete_background_board"), [] {
        if (auto *controller = panel())
            controller->removeSelectedCanvasGroup();
    });
    remove->setObjectName(QStringLiteral("deleteGroupButton"));
    layout->addWidget(remove, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scrolling(column);
}

// ---- runtime tab -------------------------------------------------------------------------

QWidget *PropertyPanelPage::buildRuntimeTabContent()
{
    BlueprintController *editor = m_controller.root();
    if (!editor || !editor->documents().activeDocument()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("runtimeEmpty"));
        fillWidgetBackground(empty, AppColors::body);
        auto *layout = new QVBoxLayout(empty);
        layout->addWidget(label(QStringLiteral("no_available_blueprints"), AppColors::secondaryText, 12), 0,
                          Qt::AlignCenter);
        return empty;
    }
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("runtimeView"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(15, 12, 15, 16);
    layout->setSpacing(0);
    const bool protectedPackage = m_controller.isProtectedRuntimePackage();

    const auto textRow = [&](const QString &title, const QString &key, const QString &hint, QString value, int minLines,
                             int maxLines, std::function<void(const QString &)> commit, std::function<QString()> read,
                             int gapAfter) {
        layout->addWidget(label(title, AppColors::text, 12));
        layout->addSpacing(7);
        auto *field = new PendingTextField({.pendingKey = QStringLiteral("runtime:") + key,
                                            .text = value,
                                            .hint = hint,
                                            .minLines = minLines,
                                            .maxLines = maxLines,
                                            .commit = std::move(commit)});
        field->setObjectName(QStringLiteral("runtimeField:") + key);
        layout->addWidget(field);
        layout->addSpacing(gapAfter);
        m_refreshers.push_back([field = QPointer<PendingTextField>(field), read] {
            if (field)
                field->setValue(read());
        });
    };
    // Each commit goes to the blueprint active when it runs; switching blueprints commits first.
    textRow(
        QStringLiteral("name"), QStringLiteral("name"), QStringLiteral("enter_blueprint_name"), m_controller.name(), 1,
        1,
        [](const QString &text) {
            if (auto *controller = panel())
                controller->setName(text);
        },
        [this] { return m_controller.name(); }, 6);
    textRow(
        QStringLiteral("blueprint_version"), QStringLiteral("version"), QStringLiteral("0.1.0"),
        m_controller.versionText(), 1, 1,
        [](const QString &text) {
            if (auto *controller = panel())
                controller->setBlueprintVersionFromRaw(text);
        },
        [this] { return m_controller.versionText(); }, 6);

    const auto dropdownRow = [&](const QString &title, const QString &name, const QString &value,
                                 const QStringList &options, std::function<QString(const QString &)> labelOf,
                                 std::function<void(const QString &)> onChanged, bool enabled,
                                 std::function<QString()> read) {
        layout->addWidget(label(title, AppColors::text, 12));
        layout->addSpacing(7);
        SelectWidget *field = propertyDropdownField(value, options, labelOf, {}, std::move(onChanged), enabled);
        field->setObjectName(name);
        layout->addWidget(field);
        layout->addSpacing(6);
        m_refreshers.push_back([field = QPointer<SelectWidget>(field), read] {
            if (field)
                field->setValue(read());
        });
    };
    dropdownRow(
        QStringLiteral("blueprint_visibility"), QStringLiteral("runtimeVisibility"), m_controller.blueprintVisibility(),
        m_controller.blueprintVisibilityOptions(),
        [this](const QString &option) { return i18n(m_controller.blueprintVisibilityLabel(option)); },
        [](const QString &option) {
            if (auto *controller = panel())
                controller->setBlueprintVisibility(option);
        },
        !protectedPackage, [this] { return m_controller.blueprintVisibility(); });
    dropdownRow(
        QStringLiteral("market"), QStringLiteral("runtimeMarket"), m_controller.projectMarketScope(),
        m_controller.projectMarketScopes(),
        [this](const QString &scope) { return i18n(m_controller.projectMarketScopeLabel(scope)); },
        [](const QString &scope) {
            if (auto *controller = panel())
                controller->setProjectMarketScope(scope);
        },
        true, [this] { return m_controller.projectMarketScope(); });
    if (m_controller.blueprintVisibility() == u"protected") {
        auto *hint = new QFrame;
        hint->setObjectName(QStringLiteral("runtimeProtectedHint"));
        fillWidgetBackground(hint, kTileFill);
        auto *inner = new QVBoxLayout(hint);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->addWidget(label(protectedPackage ? m_controller.protectedMessage()
                                                : QStringLiteral("blueprint_protected_source_hint"),
                               AppColors::text, 11));
        layout->addWidget(hint);
        layout->addSpacing(6);
    }
    textRow(
        QStringLiteral("author"), QStringLiteral("author"), QStringLiteral("optional_hint"), m_controller.author(), 1,
        1,
        [](const QString &text) {
            if (auto *controller = panel())
                controller->setAuthor(text);
        },
        [this] { return m_controller.author(); }, 6);
    // A template's own description reads in the trader's language; the
    // blueprint keeps the stored text until the trader writes another.
    textRow(
        QStringLiteral("description"), QStringLiteral("description"), QStringLiteral("strategy_description_hint"),
        BlueprintTemplateTexts::shown(m_controller.description()), 3, 5,
        [](const QString &text) {
            auto *controller = panel();
            if (controller && text != BlueprintTemplateTexts::shown(controller->description()))
                controller->setDescription(text);
        },
        [this] { return BlueprintTemplateTexts::shown(m_controller.description()); }, 10);

    // The exposed parameters.
    const bool editable = !protectedPackage;
    layout->addSpacing(7);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("custom_parameters"), AppColors::secondaryText, 12), 1);
    ButtonWidget *add = ButtonWidget::secondary(QStringLiteral("add"), [self = QPointer<PropertyPanelPage>(this)] {
        if (self)
            runDetached(self->m_controller.openProjectParameterWindow(self));
    });
    add->setObjectName(QStringLiteral("runtimeAddParameter"));
    add->setEnabledState(editable);
    header->addWidget(add);
    layout->addLayout(header);
    layout->addSpacing(8);
    const QList<BlueprintProjectParameterOption> parameters = m_controller.activeProjectParameters();
    if (parameters.isEmpty())
        layout->addWidget(label(QStringLiteral("no_custom_parameters"), AppColors::secondaryText, 12));
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        layout->addWidget(buildProjectParameterRow(parameters[i], editable));
        if (i + 1 < parameters.size()) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            fillWidgetBackground(divider, AppColors::bodyBorder);
            layout->addWidget(divider);
        }
    }
    layout->addStretch(1);
    QScrollArea *scroll = scrolling(column);
    scroll->setObjectName(QStringLiteral("runtimeScroll"));
    return scroll;
}

QWidget *PropertyPanelPage::buildProjectParameterRow(const BlueprintProjectParameterOption &option, bool editable)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("projectParameterRow:") + option.id());
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(label(option.label, AppColors::white, 13, 600, 1));
    names->addWidget(
        label(option.nodeName + QStringLiteral(" · ") + option.param.key, AppColors::secondaryText, 11, 400, 1));
    top->addLayout(names, 1);
    if (editable) {
        const auto iconButton = [](MaterialGlyph glyph, const QString &tooltip, std::function<void()> onTap) {
            ButtonWidget::Options options;
            options.icon = new IconWidget(glyph, IconWidget::Options::sized(16, QColor::fromRgba(AppColors::text)));
            options.tooltip = tooltip;
            options.width = 24;
            options.height = 24;
            options.onTap = std::move(onTap);
            return new ButtonWidget(ButtonWidgetType::Icon, options);
        };
        ButtonWidget *edit = iconButton(kEditGlyph, i18n(QStringLiteral("edit")),
                                        [self = QPointer<PropertyPanelPage>(this), option] {
                                            if (self)
                                                self->openMetadataDialog(option);
                                        });
        edit->setObjectName(QStringLiteral("projectParameterEdit"));
        top->addWidget(edit);
        top->addSpacing(4);
        ButtonWidget *remove = iconButton(kCloseGlyph, i18n(QStringLiteral("remove_custom_parameter")), [option] {
            if (auto *controller = panel())
                controller->setProjectParameterExposed(option, false);
        });
        remove->setObjectName(QStringLiteral("projectParameterRemove"));
        top->addWidget(remove);
    }
    column->addLayout(top);
    column->addSpacing(8);
    auto *editor = new ParamEditorTile(
        option.param, option.value,
        [option](const QString &text) {
            if (auto *controller = panel())
                controller->updateProjectParameterValue(option, text);
        },
        true);
    editor->setObjectName(QStringLiteral("projectParameterValue"));
    column->addWidget(editor);
    TextWidget *help = label(QString(), AppColors::secondaryText, 11, 400, 2);
    auto showHelp = [option](TextWidget *target, const QCborValue &value) {
        QString text = option.description.trimmed();
        if (text.isEmpty()) {
            QString valueText = formatBlueprintParamDisplayText(option.param, value);
            if (option.param.type == BlueprintParamType::select && !option.param.options.isEmpty()
                && !option.param.options.contains(valueText))
                valueText = option.param.options.first();
            if (option.param.type == BlueprintParamType::boolType)
                valueText = valueText == u"true" ? QStringLiteral("true") : QStringLiteral("false");
            text = resolveBlueprintParamHelpText(option.param, valueText);
        }
        target->setText(text);
        target->setVisible(!text.isEmpty());
    };
    column->addSpacing(6);
    column->addWidget(help);
    showHelp(help, option.value);
    const QString id = option.id();
    m_refreshers.push_back(
        [this, editor = QPointer<ParamEditorTile>(editor), help = QPointer<TextWidget>(help), showHelp, id] {
            if (!editor || !help)
                return;
            for (const BlueprintProjectParameterOption &current : m_controller.activeProjectParameters()) {
                if (current.id() != id)
                    continue;
                editor->setValue(current.value);
                showHelp(help, current.value);
            }
        });
    return row;
}

void PropertyPanelPage::openMetadataDialog(const BlueprintProjectParameterOption &option)
{
    auto *editor = new BlueprintProjectParameterMetadataEditor(option, [option](const QString &newLabel,
                                                                                const QString &description) {
        if (auto *controller = panel())
            controller->updateProjectParameterPresentation(description, newLabel, option);
    });
    AppDialog::ShowOptions options;
    options.height = 300;
    options.barrierDismissible = true;
    options.draggable = true;
    const QString title = i18n(QStringLiteral("edit_custom_parameter"));
    runDetached([](QPointer<PropertyPanelPage> page, QWidget *child, QString title,
                   AppDialog::ShowOptions options) -> QCoro::Task<> {
        co_await AppDialog::show(page, child, title, 430, options);
    }(this, editor, title, options));
}
