#include "ui/kit/app_dropdown.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/text_widget.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {
QPointer<AppDropdown> &openSlot()
{
    static QPointer<AppDropdown> owner;
    return owner;
}

// One item: hover gradient and edge lines; the label is recoloured white
// while hovered.
class DropdownRow : public QWidget {
public:
    DropdownRow(QWidget *label, std::function<void(bool)> onHover, std::function<void()> onTap)
        : m_label(label), m_onHover(std::move(onHover)), m_onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 9, 14, 9);
        layout->addWidget(label, 1, Qt::AlignLeft | Qt::AlignVCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setHovered(false);
    }

    void setHovered(bool hovered)
    {
        m_hovered = hovered;
        const QColor color = hovered ? QColor(Qt::white) : QColor::fromRgba(AppColors::text);
        if (auto *text = qobject_cast<TextWidget *>(m_label))
            text->setColor(color);
        for (TextWidget *text : m_label->findChildren<TextWidget *>())
            text->setColor(color);
        update();
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter)
            m_onHover(true);
        else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave)
            m_onHover(false);
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_hovered)
            return;
        QPainter painter(this);
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, AppColors::withOpacity(AppColors::accent, 0.2));
        fill.setColorAt(0.5, AppColors::withOpacity(AppColors::accent, 0.4));
        fill.setColorAt(1, AppColors::withOpacity(AppColors::accent, 0.2));
        painter.fillRect(rect(), fill);
        QLinearGradient edge(0, 0, width(), 0);
        edge.setColorAt(0, AppColors::withOpacity(AppColors::accent, 0.4));
        edge.setColorAt(0.33, QColor::fromRgba(AppColors::accent));
        edge.setColorAt(0.67, QColor::fromRgba(AppColors::accent));
        edge.setColorAt(1, AppColors::withOpacity(AppColors::accent, 0.4));
        painter.fillRect(QRect(0, 0, width(), 1), edge);
        painter.fillRect(QRect(0, height() - 1, width(), 1), edge);
    }

private:
    QWidget *m_label;
    std::function<void(bool)> m_onHover;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

QWidget *buildLabel(const AppDropdownItem &item)
{
    if (item.view)
        return item.view();
    TextWidget::Options style;
    style.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 500};
    style.softWrap = false;
    return new TextWidget(item.label.isEmpty() ? item.value.toString() : item.label, style);
}
} // namespace

AppDropdown::AppDropdown(QWidget *trigger, Options options, QWidget *parent)
    : QWidget(parent), m_trigger(trigger), m_options(std::move(options))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(trigger);
    trigger->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
}

AppDropdown::~AppDropdown()
{
    if (openSlot() == this)
        closeMenu();
    if (m_panel)
        delete m_panel;
}

AppDropdown *AppDropdown::openOwner()
{
    return openSlot();
}

bool AppDropdown::isMenuOpen() const
{
    return openSlot() == this && m_panel;
}

QWidget *AppDropdown::panel() const
{
    return m_panel;
}

void AppDropdown::setItems(const QList<AppDropdownItem> &items)
{
    m_options.items = items;
    if (isMenuOpen())
        buildRows();
}

DropdownPlacement AppDropdown::place(const QRectF &trigger, const QSizeF &window, std::optional<double> menuWidth,
                                     double maxHeight, double menuGap)
{
    DropdownPlacement p;
    const double spaceBelow = window.height() - trigger.bottom() - 8 - menuGap;
    const double spaceAbove = trigger.top() - 8 - menuGap;
    p.below = spaceBelow > 0 || spaceAbove <= 0;
    p.heightLimit = std::clamp(p.below ? spaceBelow : spaceAbove, 0.0, std::max(0.0, maxHeight));
    const double overlayWidth = window.width();
    p.widest = overlayWidth > 16 ? overlayWidth - 16 : overlayWidth;
    const double base = menuWidth ? *menuWidth : (trigger.width() == 0 ? 40.0 : trigger.width());
    p.width = std::clamp(base, 0.0, std::max(0.0, p.widest));
    const double maxLeft = std::clamp(overlayWidth - p.width - 8, 8.0, std::max(8.0, overlayWidth));
    p.left = std::clamp(trigger.left(), 8.0, maxLeft);
    p.anchorY = p.below ? trigger.bottom() + 6 + menuGap : trigger.top() - 6 - menuGap;
    return p;
}

QRectF AppDropdown::anchorRect() const
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return {};
    return QRectF(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size()));
}

QString AppDropdown::itemSearchText(const AppDropdownItem &item) const
{
    if (m_options.itemSearchText) {
        const QString text = m_options.itemSearchText(item);
        if (!text.trimmed().isEmpty())
            return text;
    }
    return item.value.isValid() ? item.value.toString() : QString();
}

QList<AppDropdownItem> AppDropdown::visibleItems() const
{
    if (!m_options.searchable || m_query.isEmpty())
        return m_options.items;
    QList<AppDropdownItem> visible;
    for (const AppDropdownItem &item : m_options.items)
        if (itemSearchText(item).toLower().contains(m_query))
            visible.append(item);
    return visible;
}

void AppDropdown::showMenu()
{
    if (AppDropdown *other = openSlot(); other && other != this)
        other->closeMenu();
    if (m_options.searchable) {
        m_query.clear();
        m_hovered.reset();
    }
    const QRectF anchor = anchorRect();
    if (anchor.isNull() || anchor.isEmpty())
        return;
    if (m_options.loadItems)
        m_options.items = std::exchange(m_options.loadItems, {})();
    QWidget *host = window();
    m_placement = place(anchor, host->size(), m_options.menuWidth, m_options.maxHeight, m_options.menuGap);

    auto *panel = new PopupPanel(host);
    panel->setObjectName(QStringLiteral("dropdownPanel"));
    applyDropShadow(panel, {BoxShadow{QColor(0, 0, 0, 23), QPointF(0, 7.77), 23, 0},
                            BoxShadow{QColor(0, 0, 0, 31), QPointF(0, 3.89), 7.77, 0},
                            BoxShadow{QColor(0, 0, 0, 38), QPointF(0, 1.94), 1.94, 0}});
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    m_search = nullptr;
    if (m_options.searchable) {
        InputWidget::Options searchOptions;
        searchOptions.onChanged = [this](const QString &text) { handleSearchChanged(text); };
        searchOptions.fontSize = 12;
        m_search = InputWidget::search(QColor::fromRgba(AppColors::fieldBorder), QMargins(8, 8, 8, 8),
                                       QColor::fromRgba(AppColors::fieldFill),
                                       m_options.searchHintText.isEmpty() ? QStringLiteral("extension_search_button")
                                                                          : m_options.searchHintText,
                                       4, 30, searchOptions);
        m_search->setFixedHeight(30);
        auto *searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(8, 8 - 4, 8, 4);
        searchRow->addWidget(m_search);
        column->addLayout(searchRow);
    }
    m_scroll = new QScrollArea(panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    m_rowLayout = new QVBoxLayout(list);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    PopupPanel::showThrough(m_scroll, list);
    column->addWidget(m_scroll, 1);
    m_panel = panel;
    openSlot() = this;
    buildRows();

    // Any press outside the panel closes it; one on the trigger must not
    // reopen it right after.
    m_watcher = new OutsidePressWatcher(
        {panel},
        [this](QPoint global) {
            if (openSlot() == this) {
                const QRectF anchorNow = anchorRect();
                const QPointF local = QPointF(window()->mapFromGlobal(global));
                if (!anchorNow.isEmpty() && anchorNow.contains(local))
                    m_suppressNextPress = true;
                closeMenu();
            }
            return true;
        },
        this);

    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                m_scrollConnections.append(connect(bar, &QScrollBar::valueChanged, this, [this] { closeMenu(); }));
            break;
        }
    }
    window()->installEventFilter(this);
    panel->show();
    panel->raise();
    if (m_options.onOpenChanged)
        m_options.onOpenChanged(true);
    if (m_options.searchable) {
        QTimer::singleShot(0, this, [this] {
            if (openSlot() == this && m_search)
                m_search->editor()->setFocus();
        });
    }
}

void AppDropdown::buildRows()
{
    if (!m_rowLayout)
        return;
    for (QWidget *row : m_rows)
        delete row;
    m_rows.clear();
    const QList<AppDropdownItem> visible = visibleItems();
    for (int i = 0; i < visible.size(); ++i) {
        auto *row = new DropdownRow(
            buildLabel(visible[i]),
            [this, i](bool enter) { updateHovered(enter ? std::optional<int>(i) : std::nullopt); },
            [this, i] { choose(i); });
        m_rowLayout->addWidget(row);
        m_rows.append(row);
    }
    if (visible.isEmpty()) {
        auto *empty = new QWidget;
        auto *layout = new QHBoxLayout(empty);
        layout->setContentsMargins(14, 12, 14, 12);
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 11, 400};
        layout->addWidget(
            new TextWidget(m_options.emptyText.isEmpty() ? QStringLiteral("No data") : m_options.emptyText, style,
                           empty));
        m_rowLayout->addWidget(empty);
        m_rows.append(empty);
    }
    m_rowLayout->addStretch(1);
    resizePanel();
}

void AppDropdown::resizePanel()
{
    if (!m_panel)
        return;
    int contentWidth = 0, contentHeight = 0;
    for (QWidget *row : m_rows) {
        contentWidth = std::max(contentWidth, row->sizeHint().width());
        contentHeight += row->sizeHint().height();
    }
    const QMargins margins = m_panel->layout()->contentsMargins();
    int chrome = margins.top() + margins.bottom();
    if (m_search)
        chrome += 30 + 8;
    const double width = m_options.menuWidth ? m_placement.width
                                             : std::clamp<double>(contentWidth + 8, m_placement.width,
                                                                  std::max(m_placement.width, m_placement.widest));
    const int height = static_cast<int>(std::min<double>(contentHeight + chrome, m_placement.heightLimit));
    const int top = m_placement.below ? qRound(m_placement.anchorY) : qRound(m_placement.anchorY) - height;
    m_panel->setGeometry(qRound(m_placement.left), top, qRound(width), height);
}

void AppDropdown::updateHovered(std::optional<int> index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    for (int i = 0; i < m_rows.size(); ++i)
        if (auto *row = dynamic_cast<DropdownRow *>(m_rows[i]))
            row->setHovered(index == i);
}

void AppDropdown::handleSearchChanged(const QString &text)
{
    m_query = text.trimmed().toLower();
    m_hovered.reset();
    if (m_scroll)
        m_scroll->verticalScrollBar()->setValue(0);
    buildRows();
}

void AppDropdown::choose(int index)
{
    const QList<AppDropdownItem> visible = visibleItems();
    if (index < 0 || index >= visible.size())
        return;
    const QVariant value = visible[index].value;
    if (m_options.onChanged)
        m_options.onChanged(value);
    closeMenu();
    m_open = false;
}

void AppDropdown::closeMenu()
{
    if (m_search && m_search->editor()->hasFocus())
        m_search->editor()->clearFocus();
    if (openSlot() == this)
        openSlot() = nullptr;
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_search = nullptr;
    m_scroll = nullptr;
    m_rowLayout = nullptr;
    m_rows.clear();
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
    for (const auto &connection : m_scrollConnections)
        disconnect(connection);
    m_scrollConnections.clear();
    if (window())
        window()->removeEventFilter(this);
    m_open = false;
    m_hovered.reset();
    if (m_options.onOpenChanged)
        m_options.onOpenChanged(false);
}

void AppDropdown::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    m_pressArmed = false;
    if (m_suppressNextPress) {
        m_suppressNextPress = false;
        return;
    }
    if (isMenuOpen()) {
        closeMenu();
        return;
    }
    m_pressArmed = true;
}

void AppDropdown::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool armed = std::exchange(m_pressArmed, false);
    if (!armed || !rect().contains(event->position().toPoint()))
        return;
    m_open = true;
    showMenu();
    if (!isMenuOpen())
        m_open = false;
}

bool AppDropdown::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
        if (isMenuOpen() && watched == window())
            QTimer::singleShot(0, this, [this] { followTrigger(); }); // after the layout has placed the trigger
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AppDropdown::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isMenuOpen())
        followTrigger();
}

void AppDropdown::followTrigger()
{
    if (!isMenuOpen())
        return;
    const QRectF anchor = anchorRect();
    if (anchor.isEmpty() || !isVisible()) {
        closeMenu();
        return;
    }
    m_placement = place(anchor, window()->size(), m_options.menuWidth, m_options.maxHeight, m_options.menuGap);
    resizePanel();
}
