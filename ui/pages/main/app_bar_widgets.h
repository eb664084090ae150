#pragma once

#include "core/shell/title_bar_double_click_tracker.h"
#include "framework/reactive.h"

#include <QPointer>
#include <QWidget>

class AppSwitch;
class ButtonWidget;
class OutsidePressWatcher;
class QLabel;
class QHBoxLayout;
class TextWidget;

// The main window's title bar: window buttons, the tab navigation and the
// right-hand actions (messages, user, settings, Spot/Futures switch).
// Dragging its free space moves the window; double-clicking it maximises or
// restores the window.
class AppBarWidgets : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    enum class Dropdown { user, message };

    explicit AppBarWidgets(QWidget *parent = nullptr);
    ~AppBarWidgets() override;

    QWidget *messageButton() const { return m_messageButton; }
    QWidget *userButton() const { return m_userButton; }
    QWidget *settingsButton() const { return m_settingsButton; }
    AppSwitch *marketSwitch() const { return m_marketSwitch; }
    QWidget *messageDropdown() const { return m_messageDropdown; }
    QWidget *userDropdown() const { return m_userDropdown; }
    QString badgeText() const;
    QString avatarText() const;
    bool isWindowFocused() const { return m_windowFocused; }

    bool isInteractiveArea(QPoint position) const;

    void handleMessageButtonTap();
    void handleUserButtonTap();
    void openMessageDropdown();
    void closeMessageDropdown();
    void openUserDropdown();
    void closeUserDropdown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWindowButtons();
    QWidget *buildNavigation();
    QWidget *buildRightActions();
    void rebuildNavigation();
    void rebuildBadge();
    void rebuildUserButton();
    void refreshMarketSwitch();
    bool handleOverlayPress(Dropdown kind, QPoint globalPosition);
    void watchOutsidePresses(QWidget *panel, Dropdown kind);
    void openSettings();

    QWidget *m_windowButtons = nullptr;
    QWidget *m_navigation = nullptr;
    QWidget *m_rightActions = nullptr;
    QList<QWidget *> m_navItems;
    QWidget *m_messageButton = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_userButton = nullptr;
    QHBoxLayout *m_userSlot = nullptr;
    QWidget *m_settingsButton = nullptr;
    AppSwitch *m_marketSwitch = nullptr;
    QPointer<QWidget> m_messageDropdown;
    QPointer<QWidget> m_userDropdown;
    QPointer<OutsidePressWatcher> m_outsideWatcher;
    bool m_pressTakenByBackdrop = false;
    bool m_windowFocused = true;
    std::optional<QPoint> m_lastPressPosition;
    Qt::MouseButtons m_lastPressButtons;
    bool m_dragStarted = false;
    TitleBarDoubleClickTracker m_doubleClickTracker;
    SubscriptionBag m_subscriptions;
};
