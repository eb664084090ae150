#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_rules.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kGrey = QColor::fromRgba(0xFFB2B2B2);
const QColor kAccent = QColor::fromRgba(0xFFFF5714);
constexpr int kCardHeight = 260;
constexpr int kGap = 8;

TextWidget *text(const QString &value, QColor color = kGrey, double size = 12, int weight = 400)
{
    TextWidget::Options options;
    options.style = {color, size, weight};
    options.maxLines = 1;
    options.softWrap = false;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(value, options);
}

// User and catalog texts shown as they are (never looked up as translation keys).
QLabel *raw(const QString &value, QColor color = kGrey, int size = 12, int weight = 400)
{
    auto *label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:%3;background:transparent;")
                             .arg(color.name(QColor::HexArgb))
                             .arg(size)
                             .arg(weight));
    return label;
}

// The type's short name, shown as the blueprint file spells it.
QString typeName(BlueprintParamType type)
{
    switch (type) {
    case BlueprintParamType::number:
        return QStringLiteral("number");
    case BlueprintParamType::integer:
        return QStringLiteral("integer");
    case BlueprintParamType::boolType:
        return QStringLiteral("bool");
    case BlueprintParamType::select:
        return QStringLiteral("select");
    case BlueprintParamType::text:
        break;
    }
    return QStringLiteral("text");
}

struct NodeGroup {
    QString nodeId;
    QString nodeName;
    QString schemaId;
    QList<BlueprintProjectParameterOption> options;
    int selectedCount() const
    {
        return int(std::count_if(options.cbegin(), options.cend(), [](const auto &o) { return o.exposed; }));
    }
};

QList<NodeGroup> groupsOf(const QList<BlueprintProjectParameterOption> &options, const QString &search)
{
    QList<NodeGroup> groups;
    QHash<QString, qsizetype> index;
    for (const BlueprintProjectParameterOption &option : options) {
        auto found = index.constFind(option.nodeId);
        if (found == index.cend()) {
            found = index.insert(option.nodeId, groups.size());
            groups << NodeGroup{option.nodeId, option.nodeName, option.nodeSchemaId, {}};
        }
        groups[*found].options << option;
    }
    const QString q = search.trimmed().toLower();
    if (q.isEmpty())
        return groups;
    QList<NodeGroup> kept;
    for (const NodeGroup &group : groups) {
        bool match = QStringList{group.nodeName, group.nodeId, group.schemaId}.join(u' ').toLower().contains(q);
        for (const BlueprintProjectParameterOption &option : group.options)
            match = match
                    || QStringList{option.param.key, option.label, option.description,
                                   blueprintEnumName(option.param.type)}
                           .join(u' ')
                           .toLower()
                           .contains(q);
        if (match)
            kept << group;
    }
    return kept;
}

// One parameter of a card: the whole row toggles it.
class ParamRow final : public QWidget {
public:
    ParamRow(const BlueprintProjectParameterOption &option, std::function<void()> onTap)
        : m_exposed(option.exposed), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("projectParameterRow_") + option.id());
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(8);
        auto *check = new IconWidget(static_cast<MaterialGlyph>(option.exposed ? 0xe834 : 0xe835),
                                     IconWidget::Options::sized(16, option.exposed ? kAccent : kGrey));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(check);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(raw(BlueprintTemplateTexts::shown(option.label), Qt::white, 12, option.exposed ? 700 : 400));
        names->addWidget(raw(option.param.key, kGrey, 10));
        layout->addLayout(names, 1);
        auto *right = new QVBoxLayout;
        right->setSpacing(2);
        QLabel *type = raw(typeName(option.param.type), kGrey, 10);
        type->setObjectName(QStringLiteral("projectParameterType"));
        type->setAlignment(Qt::AlignRight);
        type->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        right->addWidget(type, 0, Qt::AlignRight);
        const QString preview = BlueprintProjectParameterDialog::previewText(option.param, option.value);
        if (!preview.isEmpty()) {
            // A long value ends in an ellipsis (its start stays readable) and shows whole in the tooltip.
            constexpr int previewWidth = 88;
            QFont previewFont = font();
            previewFont.setPixelSize(10);
            const QString shown = QFontMetrics(previewFont).elidedText(preview, Qt::ElideRight, previewWidth);
            QLabel *value = raw(shown, Qt::white, 10);
            value->setAlignment(Qt::AlignRight);
            value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            value->setObjectName(QStringLiteral("projectParameterPreview"));
            value->setMaximumWidth(previewWidth);
            if (shown != preview)
                value->setToolTip(preview);
            right->addWidget(value, 0, Qt::AlignRight);
        }
        layout->addLayout(right);
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_exposed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 150));
        painter.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 28));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    bool m_exposed;
    std::function<void()> m_onTap;
};

QWidget *infoLine(MaterialGlyph glyph, const QString &value)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new IconWidget(glyph, IconWidget::Options::sized(12, kGrey)));
    layout->addWidget(raw(value, kGrey, 11), 1);
    return line;
}

QWidget *card(const NodeGroup &group, const std::function<void(const BlueprintProjectParameterOption &)> &onToggle)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("projectParameterCard"));
    box->setProperty("nodeId", group.nodeId);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#projectParameterCard{background:#262626;border:1px solid #3A3A3A;"
                                      "border-radius:8px;}"));
    box->setFixedHeight(kCardHeight);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new IconWidget(static_cast<MaterialGlyph>(0xe8b8), IconWidget::Options::sized(14, kAccent)));
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(group.schemaId);
    header->addWidget(raw(schema ? schema->shownName() : group.nodeName, Qt::white, 13, 600), 1);
    TextWidget *badge = text(QStringLiteral("%1/%2").arg(group.selectedCount()).arg(group.options.size()), kAccent, 11,
                             600);
    badge->setObjectName(QStringLiteral("projectParameterBadge"));
    header->addWidget(badge);
    layout->addLayout(header);
    layout->addWidget(infoLine(static_cast<MaterialGlyph>(0xe86f), group.schemaId));
    layout->addWidget(infoLine(static_cast<MaterialGlyph>(0xe892), group.nodeId));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"
                                         "QScrollArea > QWidget > QWidget{background:transparent;}"));
    auto *rows = new QWidget;
    auto *rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);
    for (const BlueprintProjectParameterOption &option : group.options)
        rowLayout->addWidget(new ParamRow(option, [onToggle, option] { onToggle(option); }));
    rowLayout->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
    return box;
}

} // namespace

// ---- opening ------------------------------------------------------------------------

namespace BlueprintProjectParameterDialog {

QString previewText(const BlueprintParamSchema &param, const QCborValue &value)
{
    if (BlueprintJson::isAbsent(value))
        return {};
    if (param.type == BlueprintParamType::number || param.type == BlueprintParamType::integer)
        return BlueprintTradeMountRules::trimTrailingZeros(NumberFormatUtils::formatPlain(value.toVariant()));
    if (param.type == BlueprintParamType::select)
        return formatBlueprintSelectOptionLabel(BlueprintJson::text(value), param);
    return BlueprintTradeMountRules::displayTextForValue(param, value);
}

QCoro::Task<> show(QWidget *context)
{
    std::optional<QString> parent;
    if (context)
        if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(context))
            parent = entry->id();
    co_await openWindow(parent);
}

QCoro::Task<> openWindow(std::optional<QString> parentWindowId)
{
    auto *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows)
        throw AppError(QStringLiteral("窗口管理服务未注册，无法打开蓝图参数窗口"));
    std::optional<BlueprintDocument> active;
    if (ServiceLocator::instance().find<PropertyPanelController>())
        if (auto *controller = ServiceLocator::instance().find<BlueprintController>())
            active = controller->documents().activeDocument();
    AppWindowOpenRequest::Options options;
    options.containerType = AppWindowContainerType::ModalDialog;
    options.preferredSize = QSizeF(680, 560);
    options.minSize = QSizeF(680, 560);
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    const QString parent = parentWindowId.value_or(QString()).trimmed();
    if (!parent.isEmpty())
        options.parentWindowId = parent;
    if (active)
        options.singletonKey = QStringLiteral("blueprint_project_parameter_") + active->id();
    co_await windows->openWindow(AppWindowOpenRequest(AppWindowSceneType::BlueprintProjectParameter,
                                                      i18n(QStringLiteral("select_custom_parameter")), options));
}

void registerSceneBuilder()
{
    if (auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        factory->registerSceneBuilder(
            [](QWidget *context, const AppWindowEntry &entry) -> QWidget * {
                return new BlueprintProjectParameterStandalonePage(entry, context);
            },
            AppWindowSceneType::BlueprintProjectParameter);
    // The property panel's controller; the panel itself reaches it through the locator.
    if (!ServiceLocator::instance().find<PropertyPanelController>())
        ServiceLocator::instance().put<PropertyPanelController>(std::make_unique<PropertyPanelController>(),
                                                                PutOptions{.permanent = true});
}

} // namespace BlueprintProjectParameterDialog

// ---- label dialog -------------------------------------------------------------------

BlueprintProjectParameterMetadataEditor::BlueprintProjectParameterMetadataEditor(
    const BlueprintProjectParameterOption &option, SaveAction onSave, QWidget *parent)
    : QWidget(parent), m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("projectParameterMetadataEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 12, 15, 15);
    layout->setSpacing(6);
    layout->addWidget(text(QStringLiteral("title")));
    InputWidget::Options label;
    label.hintText = BlueprintTemplateTexts::shown(option.param.label);
    label.fontSize = 12;
    m_label = new InputWidget(InputWidgetType::TextBorder, label);
    m_label->setObjectName(QStringLiteral("projectParameterLabel"));
    m_label->setText(option.label);
    layout->addWidget(m_label);
    layout->addSpacing(4);
    layout->addWidget(text(QStringLiteral("description")));
    InputWidget::Options description;
    description.hintText = BlueprintTemplateTexts::shown(option.param.description);
    description.fontSize = 12;
    description.minLines = 4;
    description.maxLines = 4;
    description.keyboardType = InputKeyboardType::Multiline;
    m_description = new InputWidget(InputWidgetType::TextBorder, description);
    m_description->setObjectName(QStringLiteral("projectParameterDescription"));
    m_description->setText(option.description);
    layout->addWidget(m_description);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    ButtonWidget::Options size;
    size.height = 32;
    size.width = 80;
    size.padding = QMargins(0, 0, 0, 0);
    auto *cancel = ButtonWidget::secondary(
        QStringLiteral("cancel"), [this] { dismiss(); }, size);
    cancel->setObjectName(QStringLiteral("projectParameterCancel"));
    ButtonWidget::Options save = size;
    save.onTap = [this] {
        if (m_onSave)
            m_onSave(m_label->text(), m_description->text());
        dismiss();
    };
    auto *saveButton = ButtonWidget::primary(QStringLiteral("save"), save);
    saveButton->setObjectName(QStringLiteral("projectParameterSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
}

void BlueprintProjectParameterMetadataEditor::dismiss()
{
    if (DialogRoute *route = DialogRoute::enclosing(this))
        route->pop();
}

// ---- picker -------------------------------------------------------------------------

ProjectParameterPicker::ProjectParameterPicker(PropertyPanelController &panel, QWidget *parent)
    : QWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("projectParameterPicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    InputWidget::Options search;
    search.onChanged = [this](const QString &) { rebuild(); };
    m_search = InputWidget::search(QColor::fromRgba(0xFF3A3A3A), QMargins(5, 8, 5, 8), QColor::fromRgba(0xFF222222),
                                   QStringLiteral("search_blueprint_parameter"), 6, 30, search);
    m_search->setObjectName(QStringLiteral("projectParameterSearch"));
    layout->addWidget(m_search);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"
                                           "QScrollArea > QWidget > QWidget{background:transparent;}"));
    layout->addWidget(m_scroll, 1);
    rebuild();
}

int ProjectParameterPicker::columnsFor(int width) const
{
    const int available = width - 20;
    return available >= 900 ? 3 : available >= 560 ? 2 : 1;
}

void ProjectParameterPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (columnsFor(width()) != m_columns)
        rebuild();
}

QList<QWidget *> ProjectParameterPicker::cards() const
{
    QList<QWidget *> found;
    if (m_grid)
        for (QWidget *child : m_grid->findChildren<QWidget *>(QStringLiteral("projectParameterCard")))
            found << child;
    return found;
}

void ProjectParameterPicker::rebuild()
{
    m_columns = columnsFor(width());
    const QList<NodeGroup> groups = groupsOf(m_panel.projectParameterOptions(), m_search->text());
    auto *content = new QWidget;
    if (groups.isEmpty()) {
        auto *layout = new QVBoxLayout(content);
        TextWidget *empty = text(QStringLiteral("no_matching_parameters"), kGrey, 13);
        empty->setObjectName(QStringLiteral("projectParameterEmpty"));
        layout->addWidget(empty, 0, Qt::AlignCenter);
    } else {
        auto *grid = new QGridLayout(content);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(kGap);
        grid->setVerticalSpacing(kGap);
        const auto onToggle = [this](const BlueprintProjectParameterOption &option) { toggle(option); };
        for (qsizetype i = 0; i < groups.size(); ++i)
            grid->addWidget(card(groups[i], onToggle), int(i / m_columns), int(i % m_columns));
        for (int c = 0; c < m_columns; ++c)
            grid->setColumnStretch(c, 1);
        grid->setRowStretch(int((groups.size() + m_columns - 1) / m_columns), 1);
    }
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_grid = content;
    m_scroll->setWidget(content);
}

void ProjectParameterPicker::toggle(const BlueprintProjectParameterOption &option)
{
    const bool exposed = !option.exposed;
    const bool applied = m_panel.setProjectParameterExposed(option, exposed);
    // Rebuilt after this click has been handled: the row pressed goes with the old grid.
    QPointer<ProjectParameterPicker> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->rebuild();
        },
        Qt::QueuedConnection);
    if (!applied || !exposed)
        return;
    const auto latest = [panel = &m_panel, option] {
        for (const BlueprintProjectParameterOption &candidate : panel->projectParameterOptions())
            if (candidate.id() == option.id())
                return candidate;
        return option;
    };
    auto *editor = new BlueprintProjectParameterMetadataEditor(latest(), [panel = &m_panel,
                                                                          latest](const QString &label,
                                                                                  const QString &description) {
        panel->updateProjectParameterPresentation(description, label, latest());
    });
    AppDialog::ShowOptions options;
    options.height = 300;
    options.barrierDismissible = true;
    options.draggable = true;
    const QString title = i18n(QStringLiteral("edit_custom_parameter"));
    runDetached([](QPointer<ProjectParameterPicker> picker, QWidget *child, QString title,
                   AppDialog::ShowOptions options) -> QCoro::Task<> {
        co_await AppDialog::show(picker, child, title, 430, options);
        if (picker)
            picker->rebuild();
    }(self, editor, title, options));
}

// ---- window root --------------------------------------------------------------------

BlueprintProjectParameterStandalonePage::BlueprintProjectParameterStandalonePage(const AppWindowEntry &entry,
                                                                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("blueprintProjectParameterPage"));
    const QString windowId = entry.id();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = entry.title();
    bar.nativeDrag = true;
    bar.onClose = [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
    layout->addWidget(new WindowTitleBar(bar));
    QWidget *body = nullptr;
    if (auto *panel = ServiceLocator::instance().find<PropertyPanelController>()) {
        m_picker = new ProjectParameterPicker(*panel);
        body = m_picker;
    } else {
        body = text(QStringLiteral("no_available_blueprints"), kGrey, 13);
    }
    WindowBody::Options options;
    options.color = QColor::fromRgba(0xFF2E2E2E);
    layout->addWidget(new WindowBody(body, options), 1);
}
