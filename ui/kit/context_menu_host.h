#pragma once

#include "ui/kit/icon_widget.h"

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class OutsidePressWatcher;
class QScrollArea;

// One entry of a context menu; entries of the top-level menu may carry one
// level of sub-menu. A divider entry is a separator line.
struct ContextMenuItem {
    QString label;
    QString id;
    std::function<void()> action;
    std::function<QWidget *()> iconView;
    IconSpec icon;
    IconSpec activeIcon;
    bool active = false;
    QString shortcut;
    QList<ContextMenuItem> children;
    bool divider = false;

    static ContextMenuItem entry(const QString &label, std::function<void()> action = {}, const QString &id = {})
    {
        ContextMenuItem item;
        item.label = label;
        item.id = id.isEmpty() ? label : id;
        item.action = std::move(action);
        return item;
    }
    static ContextMenuItem separator()
    {
        ContextMenuItem item;
        item.divider = true;
        return item;
    }
};

struct ContextMenuHostOptions {
    double minWidth = 140;
    double menuWidth = 230;
    double itemHeight = 36;
    QPointF menuOffset{5, -20};
    bool alwaysActivateWindow = true;
    bool showIcons = true;
};

// Wraps an area of a page and shows its right-click menus. Only one context
// menu is open in the process; before showing, the host brings its window to
// the front and gives it the keyboard focus.
class ContextMenuHost : public QWidget {
    Q_OBJECT
public:
    using Options = ContextMenuHostOptions;
    static constexpr double kSeparatorHeight = 13;
    static constexpr double kPanelPadding = 5;

    ContextMenuHost(QWidget *child, Options options = {}, QWidget *parent = nullptr);
    ~ContextMenuHost() override;

    // Opens the menu at a position in the host window's coordinates.
    QCoro::Task<> showAt(QPointF position, QList<ContextMenuItem> items);
    void close();

    bool isMenuOpen() const { return m_menu != nullptr; }
    QWidget *menuPanel() const { return m_menu; }
    QWidget *subMenuPanel() const { return m_subMenu; }
    std::optional<int> hoveredIndex() const { return m_hovered; }
    std::optional<int> subMenuHoveredIndex() const { return m_subHovered; }
    QPointF menuPosition() const { return m_menuPosition; }
    static ContextMenuHost *openHost();

    // Placement in an overlay of size `overlay` for a menu w wide and h high.
    static QPointF placeMenu(QPointF pointer, QPointF offset, double w, double h, QSizeF overlay);
    static QPointF placeSubMenu(QRectF entry, double w, double height, QSizeF overlay);
    static double itemHeightOf(const ContextMenuItem &item, double itemHeight);
    static double estimateMenuHeight(const QList<ContextMenuItem> &items, double itemHeight);
    static std::optional<int> hitTestMenuIndex(const QList<ContextMenuItem> &items, double y, double itemHeight);

    // Hover at a y measured from the top of a panel's entry column.
    void updateHoverByPosition(double y, bool subMenu);
    // Chooses an entry as a tap (top level) or a press (sub-menu) does.
    void chooseTopLevel(int index);
    void chooseSubMenu(int index);

    bool isViewFocused() const { return m_viewFocused; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *buildMenu(const QList<ContextMenuItem> &items, bool subMenu, std::optional<double> maxHeight);
    void showSubMenuFor(int index);
    void closeSubMenu();
    static void refreshRows(const QList<QWidget *> &rows, std::optional<int> hovered);
    QCoro::Task<> activateMenuWindowIfNeeded();
    std::optional<int> viewId() const;
    void watchWindow();

    Options m_options;
    quint64 m_showSequence = 0;
    QPointer<QWidget> m_menu;
    QPointer<QWidget> m_subMenu;
    QList<ContextMenuItem> m_items;
    QList<ContextMenuItem> m_subItems;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_subRows;
    std::optional<int> m_subMenuOwner;
    std::optional<int> m_hovered;
    std::optional<int> m_subHovered;
    bool m_viewFocused = false;
    std::optional<QPointF> m_anchor;
    QPointF m_menuPosition;
    QPointer<OutsidePressWatcher> m_watcher;
    QPointer<QWidget> m_window;
};
