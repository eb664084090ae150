#include "ui/kit/context_menu_host.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "core/shell/window_control_service.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/text_widget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QPointer<ContextMenuHost> &openSlot()
{
    static QPointer<ContextMenuHost> host;
    return host;
}

class MenuRow : public QWidget {
public:
    MenuRow(const ContextMenuItem &item, bool topLevel, const ContextMenuHostOptions &options) : m_divider(item.divider)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (m_divider) {
            setFixedHeight(qRound(ContextMenuHost::kSeparatorHeight));
            return;
        }
        setFixedHeight(qRound(options.itemHeight));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(0);
        if (options.showIcons) {
            auto *slot = new QWidget(this);
            slot->setFixedSize(16, 16);
            auto *slotLayout = new QHBoxLayout(slot);
            slotLayout->setContentsMargins(0, 0, 0, 0);
            QWidget *icon = item.iconView ? item.iconView() : (item.active ? item.activeIcon : item.icon).create();
            if (icon)
                slotLayout->addWidget(icon, 0, Qt::AlignCenter);
            row->addWidget(slot, 0, Qt::AlignVCenter);
            row->addSpacing(8);
        }
        TextWidget::Options labelStyle;
        labelStyle.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 400};
        labelStyle.softWrap = false;
        labelStyle.maxLines = 1;
        labelStyle.overflow = TextOverflow::Ellipsis;
        m_label = new TextWidget(item.label, labelStyle, this);
        row->addWidget(m_label, 1, Qt::AlignVCenter);
        if (!item.shortcut.isEmpty()) {
            TextWidget::Options shortcutStyle;
            shortcutStyle.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 11, 400};
            shortcutStyle.softWrap = false;
            m_shortcut = new TextWidget(item.shortcut, shortcutStyle, this);
            row->addSpacing(8);
            row->addWidget(m_shortcut, 0, Qt::AlignVCenter);
            row->addSpacing(6);
        }
        if (topLevel && !item.children.isEmpty()) {
            m_chevron = new IconWidget(MaterialGlyph::ChevronRight,
                                       IconWidgetOptions{14, {}, {}, QColor::fromRgba(AppColors::secondaryText)}, this);
            row->addWidget(m_chevron, 0, Qt::AlignVCenter);
        }
    }

    void setHovered(bool hovered)
    {
        if (m_divider)
            return;
        m_hovered = hovered;
        const QColor text = hovered ? QColor(Qt::white) : QColor::fromRgba(AppColors::text);
        const QColor secondary = hovered ? QColor(Qt::white) : QColor::fromRgba(AppColors::secondaryText);
        m_label->setColor(text);
        if (m_shortcut)
            m_shortcut->setColor(secondary);
        if (m_chevron)
            m_chevron->setColor(secondary);
        update();
    }
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_divider) {
            painter.fillRect(QRectF(8, 6, width() - 16, 1), QColor(255, 255, 255, 38));
            return;
        }
        if (!m_hovered)
            return;
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, AppColors::withOpacity(AppColors::accent, 0.25));
        fill.setColorAt(0.5, AppColors::withOpacity(AppColors::accent, 0.45));
        fill.setColorAt(1, AppColors::withOpacity(AppColors::accent, 0.25));
        painter.fillRect(rect(), fill);
        const QColor edge = AppColors::withOpacity(AppColors::accent, 0.6);
        painter.fillRect(QRect(0, 0, width(), 1), edge);
        painter.fillRect(QRect(0, height() - 1, width(), 1), edge);
    }

private:
    bool m_divider;
    bool m_hovered = false;
    TextWidget *m_label = nullptr;
    TextWidget *m_shortcut = nullptr;
    IconWidget *m_chevron = nullptr;
};

const char *kColumnProperty = "contextMenuColumn";
} // namespace

ContextMenuHost::ContextMenuHost(QWidget *child, Options options, QWidget *parent) : QWidget(parent), m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            return;
        m_viewFocused = false;
        close();
    });
}

ContextMenuHost::~ContextMenuHost()
{
    close();
}

ContextMenuHost *ContextMenuHost::openHost()
{
    return openSlot();
}

double ContextMenuHost::itemHeightOf(const ContextMenuItem &item, double itemHeight)
{
    return item.divider ? kSeparatorHeight : itemHeight;
}

double ContextMenuHost::estimateMenuHeight(const QList<ContextMenuItem> &items, double itemHeight)
{
    double total = 0;
    for (const ContextMenuItem &item : items)
        total += itemHeightOf(item, itemHeight);
    return total;
}

std::optional<int> ContextMenuHost::hitTestMenuIndex(const QList<ContextMenuItem> &items, double y, double itemHeight)
{
    double top = 0;
    for (int i = 0; i < items.size(); ++i) {
        const double bottom = top + itemHeightOf(items[i], itemHeight);
        if (y >= top && y < bottom)
            return items[i].divider ? std::nullopt : std::optional<int>(i);
        top = bottom;
    }
    return std::nullopt;
}

namespace {
double placeAxis(double start, double flipped, double extent, double size)
{
    double value = start;
    if (!(extent <= size - start - 20) && flipped >= 20)
        value = flipped;
    if (size - extent - 20 >= 20)
        return std::clamp(value, 20.0, size - extent - 20);
    return 20;
}
} // namespace

QPointF ContextMenuHost::placeMenu(QPointF pointer, QPointF offset, double w, double h, QSizeF overlay)
{
    const double x = placeAxis(pointer.x() + offset.x(), pointer.x() - w - std::abs(offset.x()), w, overlay.width());
    const double y = placeAxis(pointer.y() + offset.y(), pointer.y() - h - std::abs(offset.y()), h, overlay.height());
    return {x, y};
}

QPointF ContextMenuHost::placeSubMenu(QRectF entry, double w, double height, QSizeF overlay)
{
    const double x = placeAxis(entry.right(), entry.left() - w - 8, w, overlay.width());
    const double H = overlay.height();
    const double y = H - height - 20 >= 20 ? std::clamp(entry.top(), 20.0, H - height - 20) : 20.0;
    return {x, y};
}

void ContextMenuHost::watchWindow()
{
    QWidget *current = window();
    if (m_window == current)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = current;
    m_viewFocused = current->isActiveWindow();
    current->installEventFilter(this);
}

bool ContextMenuHost::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(event);
}

std::optional<int> ContextMenuHost::viewId() const
{
    const QVariant id = window() ? window()->property("ombrixViewId") : QVariant();
    return id.isValid() ? std::optional<int>(id.toInt()) : std::nullopt;
}

QCoro::Task<> ContextMenuHost::activateMenuWindowIfNeeded()
{
    const std::optional<int> id = viewId();
    try {
        if (id)
            co_await WindowControlService::focusCurrentWindow(*id);
        else
            co_await WindowControlService::focusCurrentWindow();
    } catch (...) {
        // Activation is best effort; the menu shows anyway.
    }
}

QCoro::Task<> ContextMenuHost::showAt(QPointF position, QList<ContextMenuItem> items)
{
    const quint64 sequence = ++m_showSequence;
    if (ContextMenuHost *other = openSlot(); other && other != this)
        other->close();
    openSlot() = nullptr;
    close();

    QPointer<ContextMenuHost> self(this);
    if (m_options.alwaysActivateWindow || !m_viewFocused) {
        window()->activateWindow();
        co_await activateMenuWindowIfNeeded();
        if (!self || self->m_showSequence != sequence)
            co_return;
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(16)) || !self || self->m_showSequence != sequence)
            co_return;
    }
    window()->activateWindow();

    QWidget *overlay = window();
    if (!overlay || overlay->size().isEmpty())
        co_return;
    watchWindow();
    m_items = items;
    const double h = estimateMenuHeight(items, m_options.itemHeight);
    m_menuPosition = placeMenu(position, m_options.menuOffset, m_options.menuWidth, h, overlay->size());
    m_anchor = position;
    m_menu = buildMenu(items, false, std::nullopt);
    m_menu->move(m_menuPosition.toPoint());
    m_menu->show();
    m_menu->raise();
    openSlot() = this;
    m_watcher = new OutsidePressWatcher(
        {m_menu},
        [this](QPoint) {
            close();
            return true;
        },
        this);
    // The entry under the pointer is highlighted as soon as the menu shows.
    QTimer::singleShot(0, this, [this] {
        if (!m_menu || !m_anchor)
            return;
        const double y = m_anchor->y() - m_menuPosition.y() - kPanelPadding;
        m_anchor.reset();
        updateHoverByPosition(y, false);
    });
}

QWidget *ContextMenuHost::buildMenu(const QList<ContextMenuItem> &items, bool subMenu, std::optional<double> maxHeight)
{
    QList<QWidget *> &rowList = subMenu ? m_subRows : m_rows;
    rowList.clear();
    auto *panel = new PopupPanel(window());
    applyDropShadow(panel, {BoxShadow{QColor(0, 0, 0, 23), QPointF(0, 7.77), 23, 0}});
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, qRound(kPanelPadding), 0, qRound(kPanelPadding));
    outer->setSpacing(0);
    auto *column = new QWidget;
    column->setProperty(kColumnProperty, subMenu);
    column->setMouseTracking(true);
    column->installEventFilter(this);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const ContextMenuItem &item : items) {
        auto *row = new MenuRow(item, !subMenu, m_options);
        rows->addWidget(row);
        rowList.append(row);
    }
    const double contentHeight = estimateMenuHeight(items, m_options.itemHeight);
    column->setFixedSize(qRound(m_options.menuWidth), qRound(contentHeight));
    if (maxHeight) {
        auto *scroll = new QScrollArea(panel);
        scroll->setObjectName(QStringLiteral("subMenuScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        PopupPanel::showThrough(scroll, column);
        scroll->setFixedHeight(qRound(*maxHeight));
        outer->addWidget(scroll);
        panel->setFixedSize(qRound(m_options.menuWidth), qRound(*maxHeight + 2 * kPanelPadding));
    } else {
        outer->addWidget(column);
        panel->setFixedSize(qRound(m_options.menuWidth), qRound(contentHeight + 2 * kPanelPadding));
    }
    return panel;
}

void ContextMenuHost::refreshRows(const QList<QWidget *> &rows, std::optional<int> hovered)
{
    for (int i = 0; i < rows.size(); ++i)
        static_cast<MenuRow *>(rows[i])->setHovered(hovered == i);
}

void ContextMenuHost::updateHoverByPosition(double y, bool subMenu)
{
    if (subMenu) {
        m_subHovered = hitTestMenuIndex(m_subItems, y, m_options.itemHeight);
        refreshRows(m_subRows, m_subHovered);
        return;
    }
    m_hovered = hitTestMenuIndex(m_items, y, m_options.itemHeight);
    if (m_hovered && !m_items[*m_hovered].children.isEmpty()) {
        if (m_subMenuOwner != m_hovered || !m_subMenu)
            showSubMenuFor(*m_hovered);
    } else {
        closeSubMenu();
    }
    refreshRows(m_rows, m_hovered);
}

void ContextMenuHost::showSubMenuFor(int index)
{
    closeSubMenu();
    if (!m_menu)
        return;
    if (index < 0 || index >= m_rows.size())
        return;
    QWidget *overlay = window();
    const QRectF entry(QPointF(m_rows[index]->mapTo(overlay, QPoint(0, 0))), QSizeF(m_rows[index]->size()));
    m_subItems = m_items[index].children;
    const double h = estimateMenuHeight(m_subItems, m_options.itemHeight);
    const double H = overlay->height();
    const bool scrolling = h > H - 40;
    const double height = scrolling ? H - 40 : h;
    const QPointF position = placeSubMenu(entry, m_options.menuWidth, height, overlay->size());
    m_subMenu = buildMenu(m_subItems, true, scrolling ? std::optional<double>(height) : std::nullopt);
    m_subMenu->move(position.toPoint());
    m_subMenu->show();
    m_subMenu->raise();
    m_subMenuOwner = index;
    if (m_watcher)
        m_watcher->addPanel(m_subMenu);
}

void ContextMenuHost::closeSubMenu()
{
    if (m_subMenu) {
        m_subMenu->hide();
        m_subMenu->deleteLater();
    }
    m_subMenu = nullptr;
    m_subRows.clear();
    m_subMenuOwner.reset();
    m_subHovered.reset();
    m_subItems.clear();
}

void ContextMenuHost::close()
{
    if (m_menu) {
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu = nullptr;
    m_rows.clear();
    closeSubMenu();
    m_hovered.reset();
    m_anchor.reset();
    m_menuPosition = QPointF();
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
    if (openSlot() == this)
        openSlot() = nullptr;
}

void ContextMenuHost::chooseTopLevel(int index)
{
    if (index < 0 || index >= m_items.size() || m_items[index].divider || !m_items[index].children.isEmpty())
        return;
    const auto action = m_items[index].action;
    if (action)
        action();
    close();
}

void ContextMenuHost::chooseSubMenu(int index)
{
    if (index < 0 || index >= m_subItems.size() || m_subItems[index].divider)
        return;
    const auto action = m_subItems[index].action;
    if (action)
        action();
    close();
}

bool ContextMenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate) {
            m_viewFocused = true;
        } else if (event->type() == QEvent::WindowDeactivate) {
            m_viewFocused = false;
            close();
        }
        return false;
    }
    const QVariant column = watched->property(kColumnProperty);
    if (!column.isValid())
        return QWidget::eventFilter(watched, event);
    const bool subMenu = column.toBool();
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const double y = static_cast<QMouseEvent *>(event)->position().y();
    updateHoverByPosition(y, subMenu);
    const auto index = hitTestMenuIndex(subMenu ? m_subItems : m_items, y, m_options.itemHeight);
    if (type == QEvent::MouseButtonPress && subMenu && index) {
        chooseSubMenu(*index);
    } else if (type == QEvent::MouseButtonRelease && !subMenu && index
               && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        chooseTopLevel(*index);
    }
    return true;
}
