#include "ui/pages/blueprint/panels/node_panel_page.h"

#include "core/i18n/translation.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/widget_background.h"

#include <QApplication>
#include <QDrag>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>

namespace {

constexpr int kTabColumnWidth = 90;
constexpr int kDragCardWidth = 200;

// One node type of the palette: name, description and an Add button; the
// whole row drags the schema id onto the canvas.
class NodeTile : public QWidget {
public:
    NodeTile(BlueprintNodeSchemaPtr schema, std::function<void()> onAdd, QWidget *parent = nullptr)
        : QWidget(parent), m_schema(std::move(schema))
    {
        setObjectName(QStringLiteral("nodeTile:") + m_schema->id);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 8, 6);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        TextWidget::Options titleOptions;
        titleOptions.color = QColor::fromRgba(AppColors::white);
        titleOptions.size = 12;
        titleOptions.weight = 500;
        titleOptions.maxLines = 1;
        titleOptions.overflow = TextOverflow::Ellipsis;
        texts->addWidget(new TextWidget(m_schema->shownName(), titleOptions));
        TextWidget::Options subtitleOptions;
        subtitleOptions.color = QColor::fromRgba(AppColors::secondaryText);
        subtitleOptions.size = 11;
        subtitleOptions.maxLines = 2;
        subtitleOptions.overflow = TextOverflow::Ellipsis;
        texts->addWidget(new TextWidget(m_schema->description, subtitleOptions));
        row->addLayout(texts, 1);
        ButtonWidget::Options addOptions;
        addOptions.height = 24;
        addOptions.textSize = 12;
        addOptions.padding = QMargins(10, 0, 10, 0);
        m_add = ButtonWidget::secondary(QStringLiteral("add"), std::move(onAdd), addOptions);
        m_add->setObjectName(QStringLiteral("nodeTileAdd"));
        row->addWidget(m_add, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(AppColors::bodyBorder));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_pressAt
            || (event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressAt.reset();
        startDrag();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressAt.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    void startDrag()
    {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(m_schema->id);
        drag->setMimeData(mime);
        drag->setPixmap(dragCard());
        drag->setHotSpot(QPoint(0, 0)); // the card's top-left corner follows the pointer
        auto *dimmed = new QGraphicsOpacityEffect(this);
        dimmed->setOpacity(0.35);
        setGraphicsEffect(dimmed);
        drag->exec(Qt::CopyAction);
        setGraphicsEffect(nullptr);
    }

    QPixmap dragCard() const
    {
        const qreal ratio = devicePixelRatioF();
        const QString text = i18n(QStringLiteral("drag_to_add_node"),
                                  {{QStringLiteral("name"), m_schema->shownName()}});
        QFont font = this->font();
        font.setPixelSize(12);
        const QRect textRect(12, 10, kDragCardWidth - 24, QFontMetrics(font).height() * 2);
        const QSize size(kDragCardWidth + 8, textRect.height() + 28);
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 90)); // shadow
        painter.drawRoundedRect(QRectF(4, 5, kDragCardWidth, size.height() - 8), 8, 8);
        painter.setBrush(QColor::fromRgba(0xFF1E1E1E));
        painter.setPen(QPen(QColor::fromRgba(AppColors::accent), 1.2));
        painter.drawRoundedRect(QRectF(0.5, 0.5, kDragCardWidth - 1, size.height() - 9), 8, 8);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(AppColors::white));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        return pixmap;
    }

    BlueprintNodeSchemaPtr m_schema;
    ButtonWidget *m_add = nullptr;
    std::optional<QPoint> m_pressAt;
};

} // namespace

// ---- controller ----

QList<BlueprintNodeGroup> NodePanelController::groupedNodes() const
{
    return m_editor.documents().nodeSearch.groupedNodeSchemas();
}

void NodePanelController::setKeyword(const QString &keyword)
{
    m_editor.documents().nodeSearch.keyword.set(keyword);
}

void NodePanelController::setCategory(std::optional<BlueprintNodeCategory> category)
{
    m_editor.documents().nodeSearch.category.set(category);
}

bool NodePanelController::addNode(const BlueprintNodeSchema &schema)
{
    return m_editor.documents().addNodeFromSchema(schema.id, m_editor.canvas().resolveCurrentCanvasCenter());
}

BlueprintNodeSearch &NodePanelController::search()
{
    return m_editor.documents().nodeSearch;
}

// ---- tabs ----

NodeCategoryTabs::NodeCategoryTabs(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kTabColumnWidth);
    setMinimumHeight(kTopInset + kRowHeight * int(categories().size()));
    setCursor(Qt::PointingHandCursor);
    m_band = new QVariantAnimation(this);
    m_band->setDuration(kAnimationMs);
    m_band->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_band, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_bandTop = value.toDouble();
        update();
    });
    m_localeListener = Translation::addLocaleListener([self = QPointer<NodeCategoryTabs>(this)] {
        if (self)
            self->update();
    });
}

NodeCategoryTabs::~NodeCategoryTabs()
{
    Translation::removeLocaleListener(m_localeListener);
}

const QList<std::optional<BlueprintNodeCategory>> &NodeCategoryTabs::categories()
{
    using C = BlueprintNodeCategory;
    static const QList<std::optional<BlueprintNodeCategory>> tabs{
        std::nullopt, C::market, C::indicator, C::chart, C::signal, C::logic,
        C::risk,      C::order,  C::function,  C::tool,  C::state,  C::event,
    };
    return tabs;
}

int NodeCategoryTabs::indexOf(std::optional<BlueprintNodeCategory> category)
{
    const qsizetype index = categories().indexOf(category);
    return index < 0 ? 0 : int(index);
}

QRect NodeCategoryTabs::tabRect(int index) const
{
    return QRect(0, kTopInset + index * kRowHeight, width(), kRowHeight);
}

void NodeCategoryTabs::setSelectedIndex(int index, bool animate)
{
    const double target = kTopInset + index * kRowHeight;
    const bool changed = index != m_selected;
    m_selected = index;
    m_band->stop();
    if (animate && changed) {
        m_band->setStartValue(m_bandTop);
        m_band->setEndValue(target);
        m_band->start();
    } else {
        m_bandTop = target;
    }
    update();
}

void NodeCategoryTabs::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF band(6, m_bandTop + 4, width() - 12, kRowHeight - 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::withOpacity(AppColors::accent, 0.85));
    painter.drawRoundedRect(band, 6, 6);
    QFont font = this->font();
    font.setPixelSize(12);
    for (int i = 0; i < categories().size(); ++i) {
        const std::optional<BlueprintNodeCategory> category = categories().at(i);
        const QString label = category ? BlueprintNodeCategoryLabel::label(*category)
                                       : i18n(QStringLiteral("all_label"));
        const bool selected = i == m_selected;
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(selected ? AppColors::white : AppColors::text));
        painter.drawText(tabRect(i), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(label, Qt::ElideRight, width() - 16));
    }
}

void NodeCategoryTabs::mousePressEvent(QMouseEvent *event)
{
    const int y = int(event->position().y()) - kTopInset;
    if (y < 0 || event->button() != Qt::LeftButton)
        return;
    const int index = y / kRowHeight;
    if (index < categories().size())
        emit tabPressed(index);
}

// ---- page ----

NodePanelPage::NodePanelPage(NodePanelController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("nodePanel"));
    fillWidgetBackground(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(10, 10, 10, 8);
    headerColumn->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(IconWidget::svg(QStringLiteral("assets/svg/node.svg"),
                                        IconWidget::Options::sized(13, QColor::fromRgba(AppColors::white))));
    TextWidget::Options titleOptions;
    titleOptions.color = QColor::fromRgba(AppColors::white);
    titleOptions.size = 13;
    titleOptions.weight = 600;
    titleRow->addWidget(new TextWidget(QStringLiteral("node_panel_title"), titleOptions), 1);
    headerColumn->addLayout(titleRow);
    InputWidget::Options searchOptions;
    searchOptions.onChanged = [this](const QString &text) { m_controller.setKeyword(text); };
    m_search = InputWidget::search(QColor::fromRgba(AppColors::fieldBorder), QMargins(5, 7, 5, 7),
                                   QColor::fromRgba(0xFF262626), QStringLiteral("search_node_name_or_description"), 5,
                                   26, std::move(searchOptions));
    m_search->setObjectName(QStringLiteral("nodeSearch"));
    m_search->setText(m_controller.search().keyword());
    headerColumn->addWidget(m_search);
    column->addWidget(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_tabs = new NodeCategoryTabs;
    m_tabs->setSelectedIndex(NodeCategoryTabs::indexOf(m_controller.search().category()), false);
    connect(m_tabs, &NodeCategoryTabs::tabPressed, this,
            [this](int index) { m_controller.setCategory(NodeCategoryTabs::categories().at(index)); });
    auto *tabColumn = new QVBoxLayout;
    tabColumn->addWidget(m_tabs);
    tabColumn->addStretch(1);
    body->addLayout(tabColumn);
    auto *divider = new QWidget;
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor::fromRgba(AppColors::bodyBorder));
    divider->setPalette(dividerPalette);
    body->addWidget(divider);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("nodeListScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillWidgetBackground(m_scroll->viewport());
    body->addWidget(m_scroll, 1);
    column->addLayout(body, 1);

    m_keywordSubscription = m_controller.search().keyword.listen([this](const QString &) { rebuildList(); });
    m_categorySubscription = m_controller.search().category.listen(
        [this](const std::optional<BlueprintNodeCategory> &category) {
            m_tabs->setSelectedIndex(NodeCategoryTabs::indexOf(category));
            rebuildList();
        });
    m_localeListener = Translation::addLocaleListener([self = QPointer<NodePanelPage>(this)] {
        if (self)
            self->rebuildList();
    });
    rebuildList();
}

NodePanelPage::~NodePanelPage()
{
    Translation::removeLocaleListener(m_localeListener);
}

QWidget *NodePanelPage::nodeList() const
{
    return m_scroll->widget();
}

void NodePanelPage::rebuildList()
{
    const QList<BlueprintNodeGroup> groups = m_controller.groupedNodes();
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("nodeList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (groups.isEmpty()) {
        TextWidget::Options options;
        options.color = QColor::fromRgba(AppColors::secondaryText);
        options.textAlign = Qt::AlignCenter;
        auto *empty = new TextWidget(QStringLiteral("node_not_found"), options);
        empty->setObjectName(QStringLiteral("nodeNotFound"));
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
    } else {
        for (const BlueprintNodeGroup &group : groups) {
            for (const BlueprintNodeSchemaPtr &schema : group.schemas)
                column->addWidget(new NodeTile(schema, [this, schema] { m_controller.addNode(*schema); }));
            column->addSpacing(8);
        }
        column->addStretch(1);
    }
    m_scroll->setWidget(list); // deletes the previous list
}
