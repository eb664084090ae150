#include "ui/pages/main/app_bar_widgets.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "core/accounts/auth_service.h"
#include "core/shell/app_notification_service.h"
#include "core/shell/window_control_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/main/main_controller.h"
#include "ui/pages/main/main_shell_rules.h"
#include "ui/pages/main/message_panel.h"
#include "ui/pages/window/account/login_dialog.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/settings_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kAccent(0xFFFF5714);
const QColor kBadgeRed(0xFFED201D);
const QColor kUnfocusedButton(0xFF4B4C4E);

// The registered instance, or nullptr (the bar and footer also run without every service).
template <class T>
T *registered()
{
    return ServiceLocator::instance().find<T>();
}

enum class TrafficGlyph { close, minimise, fullScreen };

// One 12 px window button; its glyph shows while the pointer is over the group.
class TrafficLightButton : public QWidget {
public:
    TrafficLightButton(QColor color, TrafficGlyph glyph, std::function<void()> action)
        : m_color(color), m_glyph(glyph), m_action(std::move(action))
    {
        setFixedSize(12, 12);
        setCursor(Qt::PointingHandCursor);
    }
    void setState(bool focused, bool showGlyph)
    {
        m_focused = focused;
        m_showGlyph = showGlyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_focused ? m_color : kUnfocusedButton);
        painter.drawEllipse(QRectF(0, 0, 12, 12));
        if (!m_showGlyph)
            return;
        painter.setPen(QPen(QColor(0x99000000), 1.2, Qt::SolidLine, Qt::RoundCap));
        switch (m_glyph) {
        case TrafficGlyph::close:
            painter.drawLine(QPointF(3.8, 3.8), QPointF(8.2, 8.2));
            painter.drawLine(QPointF(8.2, 3.8), QPointF(3.8, 8.2));
            break;
        case TrafficGlyph::minimise:
            painter.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
            break;
        case TrafficGlyph::fullScreen:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x99000000));
            painter.drawPolygon(QPolygonF({QPointF(3.5, 3.5), QPointF(7, 3.5), QPointF(3.5, 7)}));
            painter.drawPolygon(QPolygonF({QPointF(8.5, 8.5), QPointF(5, 8.5), QPointF(8.5, 5)}));
            break;
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    QColor m_color;
    TrafficGlyph m_glyph;
    std::function<void()> m_action;
    bool m_focused = true;
    bool m_showGlyph = false;
};

// The group of the three window buttons; tracks hover for the glyphs.
class TrafficLights : public QWidget {
public:
    explicit TrafficLights(QList<TrafficLightButton *> buttons) : m_buttons(buttons)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(15, 0, 0, 0);
        row->setSpacing(8);
        for (auto *button : buttons)
            row->addWidget(button);
    }
    void setFocused(bool focused)
    {
        m_focused = focused;
        refresh();
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovering = true;
        refresh();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovering = false;
        refresh();
    }

private:
    void refresh()
    {
        for (auto *button : m_buttons)
            button->setState(m_focused, m_hovering);
    }
    QList<TrafficLightButton *> m_buttons;
    bool m_focused = true;
    bool m_hovering = false;
};

// One navigation item: grey text, or white with a 2 px orange line when active.
class NavItem : public QWidget {
public:
    NavItem(const QString &key, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(15, 0, 15, 0);
        TextWidget::Options options;
        options.size = 14;
        options.maxLines = 1;
        options.softWrap = false;
        m_text = new TextWidget(key, options);
        row->addWidget(m_text);
        setActive(false);
    }
    void setActive(bool active)
    {
        m_active = active;
        m_text->setColor(active ? QColor(Qt::white) : QColor(0xFF8A8A8A));
        update();
    }
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_active)
            return;
        QPainter painter(this);
        const QRect text = m_text->geometry();
        painter.fillRect(QRect(text.left(), height() - 2, text.width(), 2), kAccent);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    TextWidget *m_text;
    std::function<void()> m_onTap;
    bool m_active = false;
};

// The 24 px orange circle with the user's letter.
class Avatar : public QWidget {
public:
    explicit Avatar(QString letter) : m_letter(std::move(letter)) { setFixedSize(24, 24); }
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kAccent);
        painter.drawEllipse(rect());
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

ButtonWidget *bareButton(QWidget *child, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    options.child = child;
    options.onTap = std::move(onTap);
    options.activateOnPointerDown = true;
    options.width = 28;
    options.height = 28;
    return new ButtonWidget(ButtonWidgetType::Child, options);
}

QWidget *panelFrame(QWidget *parent, const QString &name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#%1 { background: #262626; border: 1px solid #3A3A3A; border-radius: 6px; }").arg(name));
    return panel;
}

} // namespace

AppBarWidgets::AppBarWidgets(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight + 1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 15, 1);
    row->setSpacing(0);
    row->addWidget(m_windowButtons = buildWindowButtons());
    row->addSpacing(100);
    row->addWidget(m_navigation = buildNavigation());
    row->addStretch(1);
    row->addWidget(m_rightActions = buildRightActions());
    if (parent)
        parent->window()->installEventFilter(this);
}

AppBarWidgets::~AppBarWidgets()
{
    closeMessageDropdown();
    closeUserDropdown();
}

QWidget *AppBarWidgets::buildWindowButtons()
{
    auto *close = new TrafficLightButton(QColor(0xFFFF5F57), TrafficGlyph::close, [] {
        runDetached([]() -> QCoro::Task<> {
            if (auto *windows = registered<AppWindowManagerService>())
                co_await windows->closeAllSecondaryWindows();
            co_await WindowControlService::closeCurrentWindow();
        }());
    });
    close->setObjectName(QStringLiteral("closeButton"));
    auto *minimise = new TrafficLightButton(QColor(0xFFFEBC2E), TrafficGlyph::minimise,
                                            [] { runDetached(WindowControlService::minimizeCurrentWindow()); });
    minimise->setObjectName(QStringLiteral("minimizeButton"));
    auto *fullScreen = new TrafficLightButton(QColor(0xFF28C840), TrafficGlyph::fullScreen, [] {
        runDetached([]() -> QCoro::Task<> {
            if (co_await WindowControlService::isCurrentWindowFullscreen()) {
                co_await WindowControlService::setCurrentWindowFullscreen(false);
                co_await WindowControlService::unmaximizeCurrentWindow();
            } else {
                co_await WindowControlService::setCurrentWindowFullscreen(true);
            }
        }());
    });
    fullScreen->setObjectName(QStringLiteral("fullscreenButton"));
    auto *group = new TrafficLights({close, minimise, fullScreen});
    group->setObjectName(QStringLiteral("windowButtons"));
    return group;
}

QWidget *AppBarWidgets::buildNavigation()
{
    static const QStringList keys = {QStringLiteral("trade_nav"), QStringLiteral("market_quotes"),
                                     QStringLiteral("blueprint"), QStringLiteral("extensions")};
    auto *navigation = new QWidget;
    navigation->setObjectName(QStringLiteral("navigation"));
    auto *row = new QHBoxLayout(navigation);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < keys.size(); ++i) {
        auto *item = new NavItem(keys[i], [i] { MainController::to().setActiveNavIndex(i); });
        item->setObjectName(QStringLiteral("nav_") + keys[i]);
        m_navItems << item;
        row->addWidget(item);
    }
    m_subscriptions << MainController::to().updates.listen([this](const QString &id) {
        if (id == u"nav")
            rebuildNavigation();
    });
    rebuildNavigation();
    return navigation;
}

void AppBarWidgets::rebuildNavigation()
{
    const int active = MainController::to().activeNavIndex.value();
    for (int i = 0; i < m_navItems.size(); ++i)
        static_cast<NavItem *>(m_navItems[i])->setActive(i == active);
}

QWidget *AppBarWidgets::buildRightActions()
{
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("rightActions"));
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    auto *messageIcon = new QWidget;
    messageIcon->setFixedSize(28, 28);
    auto *glyph = IconWidget::svg(QStringLiteral("assets/svg/message.svg"), IconWidgetOptions::sized(17), messageIcon);
    glyph->move(5, 5);
    m_badge = new QLabel(messageIcon);
    m_badge->setObjectName(QStringLiteral("messageBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background: #ED201D; color: white; border-radius: 7px;"
                                          "font-size: 9px; font-weight: 600; padding: 0px 3px;"));
    m_messageButton = bareButton(messageIcon, [this] { handleMessageButtonTap(); });
    m_messageButton->setObjectName(QStringLiteral("messageButton"));
    row->addWidget(m_messageButton);

    auto *userSlot = new QWidget;
    userSlot->setFixedSize(28, 28);
    m_userSlot = new QHBoxLayout(userSlot);
    m_userSlot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(userSlot);

    m_settingsButton = bareButton(IconWidget::svg(QStringLiteral("assets/svg/settings.svg"),
                                                  IconWidgetOptions::sized(18)),
                                  [this] { openSettings(); });
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    row->addWidget(m_settingsButton);

    m_marketSwitch = new AppSwitch(
        true, QStringLiteral("spot_label"), QStringLiteral("futures_label"),
        [] { runDetached(ConfigService::changeMarketMode(QStringLiteral("Spot"))); },
        [] { runDetached(ConfigService::changeMarketMode(QStringLiteral("Futures"))); });
    m_marketSwitch->setObjectName(QStringLiteral("marketModeSwitch"));
    row->addWidget(m_marketSwitch);

    m_subscriptions << AppNotificationService::to().records.listen([this](const auto &) { rebuildBadge(); });
    if (auto *auth = registered<AuthService>())
        m_subscriptions << auth->isLoggedIn.listen([this](bool) { rebuildUserButton(); });
    if (auto *config = registered<ConfigService>())
        m_subscriptions << config->marketMode.listen([this](const QString &) { refreshMarketSwitch(); });
    rebuildBadge();
    rebuildUserButton();
    refreshMarketSwitch();
    return group;
}

void AppBarWidgets::rebuildBadge()
{
    const QString text = MainShellRules::unreadBadgeText(AppNotificationService::to().unreadCount());
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    const int width = std::max(14, m_badge->sizeHint().width());
    // Over the glyph's top-right corner (glyph at 5..22), overhanging by 4 px.
    m_badge->setGeometry(22 + 4 - width, 1, width, 14);
    m_badge->raise();
}

void AppBarWidgets::rebuildUserButton()
{
    closeUserDropdown();
    if (m_userButton) {
        m_userSlot->removeWidget(m_userButton);
        m_userButton->deleteLater();
    }
    auto *auth = registered<AuthService>();
    if (auth && auth->isLoggedIn.value()) {
        auto *avatar = new Avatar(MainShellRules::avatarLetter(auth->userInfo.value()));
        avatar->setObjectName(QStringLiteral("avatar"));
        m_userButton = bareButton(avatar, [this] { handleUserButtonTap(); });
    } else {
        m_userButton = bareButton(IconWidget::svg(QStringLiteral("assets/svg/user.svg"), IconWidgetOptions::sized(18)),
                                  [this] {
                                      if (std::exchange(m_pressTakenByBackdrop, false))
                                          return;
                                      runDetached(LoginDialog::show(window()));
                                  });
    }
    m_userButton->setObjectName(QStringLiteral("userButton"));
    m_userSlot->addWidget(m_userButton);
}

QString AppBarWidgets::badgeText() const
{
    return m_badge->isVisibleTo(m_messageButton) ? m_badge->text() : QString();
}

QString AppBarWidgets::avatarText() const
{
    auto *avatar = m_userButton ? m_userButton->findChild<QWidget *>(QStringLiteral("avatar")) : nullptr;
    return avatar ? static_cast<Avatar *>(avatar)->letter() : QString();
}

void AppBarWidgets::refreshMarketSwitch()
{
    auto *config = registered<ConfigService>();
    m_marketSwitch->setValue(config && config->marketMode.value() == u"Spot");
}

void AppBarWidgets::openSettings()
{
    if (std::exchange(m_pressTakenByBackdrop, false))
        return;
    runDetached(SettingsDialog::openWindow());
}

void AppBarWidgets::handleMessageButtonTap()
{
    if (std::exchange(m_pressTakenByBackdrop, false))
        return;
    if (m_messageDropdown)
        closeMessageDropdown();
    else
        openMessageDropdown();
}

void AppBarWidgets::handleUserButtonTap()
{
    if (std::exchange(m_pressTakenByBackdrop, false))
        return;
    if (m_userDropdown)
        closeUserDropdown();
    else
        openUserDropdown();
}

void AppBarWidgets::openMessageDropdown()
{
    closeUserDropdown();
    QWidget *host = window();
    if (!m_messageButton->isVisible() || m_messageButton->size().isEmpty())
        return;
    const QRectF anchor(m_messageButton->mapTo(host, QPoint(0, 0)), m_messageButton->size());
    const QRectF geometry = MainShellRules::messagePanelGeometry(anchor, host->size());
    auto *panel = new MessagePanel(
        AppNotificationService::to(),
        [this](const AppNotificationRecord &record) {
            AppNotificationService::to().markRead(record.id);
            closeMessageDropdown();
            AppDialogShowOptions options;
            options.height = 360;
            options.barrierDismissible = true;
            options.draggable = true;
            runDetached([](QPointer<QWidget> context, AppNotificationRecord record,
                           AppDialogShowOptions options) -> QCoro::Task<> {
                if (!context)
                    co_return;
                QWidget *content = MessagePanel::buildDetailContent(record);
                co_await AppDialog::show(context, content, record.title, 430, options);
            }(window(), record, options));
        },
        host);
    panel->setGeometry(geometry.toRect());
    panel->raise();
    panel->show();
    m_messageDropdown = panel;
    watchOutsidePresses(panel, Dropdown::message);
}

void AppBarWidgets::closeMessageDropdown()
{
    if (m_messageDropdown) {
        delete m_outsideWatcher;
        m_messageDropdown->deleteLater();
        m_messageDropdown = nullptr;
    }
}

void AppBarWidgets::openUserDropdown()
{
    closeMessageDropdown();
    QWidget *host = window();
    if (!m_userButton || !m_userButton->isVisible() || m_userButton->size().isEmpty())
        return;
    const QRectF anchor(m_userButton->mapTo(host, QPoint(0, 0)), m_userButton->size());
    auto *panel = panelFrame(host, QStringLiteral("userPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 8);
    column->setSpacing(4);
    TextWidget::Options label;
    label.size = 11;
    label.color = QColor(0xFF8A8A8A);
    column->addWidget(new TextWidget(QStringLiteral("email"), label));
    auto *auth = registered<AuthService>();
    TextWidget::Options value;
    value.size = 13;
    value.color = Qt::white;
    value.maxLines = 2;
    value.overflow = TextOverflow::Ellipsis;
    auto *email = new TextWidget(MainShellRules::userEmailText(auth ? auth->userInfo.value() : QVariantMap()), value);
    email->setObjectName(QStringLiteral("userEmail"));
    column->addWidget(email);
    column->addSpacing(8);
    TextWidget::Options logoutText;
    logoutText.size = 13;
    logoutText.weight = 600;
    logoutText.color = kBadgeRed;
    ButtonWidget::Options logout;
    logout.child = new TextWidget(QStringLiteral("logout_label"), logoutText);
    logout.fullWidth = true;
    logout.height = 30;
    logout.onTap = [this] {
        closeUserDropdown();
        if (auto *auth = registered<AuthService>())
            runDetached(auth->clearSession());
    };
    auto *logoutRow = new ButtonWidget(ButtonWidgetType::Child, logout);
    logoutRow->setObjectName(QStringLiteral("logoutRow"));
    column->addWidget(logoutRow);
    panel->setFixedWidth(220);
    panel->adjustSize();
    panel->move(MainShellRules::userPanelPosition(anchor, host->size()).toPoint());
    panel->raise();
    panel->show();
    m_userDropdown = panel;
    watchOutsidePresses(panel, Dropdown::user);
}

void AppBarWidgets::closeUserDropdown()
{
    if (m_userDropdown) {
        delete m_outsideWatcher;
        m_userDropdown->deleteLater();
        m_userDropdown = nullptr;
    }
}

void AppBarWidgets::watchOutsidePresses(QWidget *panel, Dropdown kind)
{
    delete m_outsideWatcher;
    m_outsideWatcher = new OutsidePressWatcher(
        {panel}, [this, kind](QPoint global) { return handleOverlayPress(kind, global); }, this);
}

bool AppBarWidgets::handleOverlayPress(Dropdown kind, QPoint globalPosition)
{
    const auto hits = [globalPosition](QWidget *button) {
        return button && button->isVisible() && button->rect().contains(button->mapFromGlobal(globalPosition));
    };
    const bool onMessage = hits(m_messageButton);
    const bool onUser = hits(m_userButton);
    const bool onSettings = hits(m_settingsButton);
    // This runs inside the watcher's own filter: it goes once the press is delivered.
    if (m_outsideWatcher)
        m_outsideWatcher->deleteLater();
    m_outsideWatcher = nullptr;
    closeMessageDropdown();
    closeUserDropdown();
    // The press still reaches the button beneath: its own action must not run again.
    m_pressTakenByBackdrop = onMessage || onUser || onSettings;
    if (onMessage) {
        if (kind != Dropdown::message)
            QTimer::singleShot(0, this, [this] { openMessageDropdown(); });
    } else if (onUser) {
        if (kind != Dropdown::user)
            QTimer::singleShot(0, this, [this] { openUserDropdown(); });
    } else if (onSettings) {
        runDetached(SettingsDialog::openWindow());
    }
    return true;
}

bool AppBarWidgets::isInteractiveArea(QPoint position) const
{
    const auto inside = [position, this](QWidget *widget) {
        return widget && QRect(widget->mapTo(this, QPoint(0, 0)), widget->size()).contains(position);
    };
    if (inside(m_windowButtons) || inside(m_rightActions))
        return true;
    return std::any_of(m_navItems.begin(), m_navItems.end(), inside);
}

void AppBarWidgets::mousePressEvent(QMouseEvent *event)
{
    m_lastPressPosition = event->position().toPoint();
    m_lastPressButtons = event->buttons();
    m_dragStarted = false;
    QWidget::mousePressEvent(event);
}

void AppBarWidgets::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStarted || !(event->buttons() & Qt::LeftButton) || !m_lastPressPosition
        || isInteractiveArea(*m_lastPressPosition))
        return;
    if ((event->position().toPoint() - *m_lastPressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragStarted = true;
    const QPointF global = event->globalPosition();
    runDetached(WindowControlService::startCurrentWindowDrag(global.x(), global.y()));
}

void AppBarWidgets::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_lastPressPosition = event->position().toPoint();
    m_lastPressButtons = event->buttons();
    if (isInteractiveArea(*m_lastPressPosition) || !(m_lastPressButtons & Qt::LeftButton))
        return;
    const qint64 viewId = window()->property("ombrixViewId").toLongLong();
    runDetached([](qint64 viewId) -> QCoro::Task<> {
        if (co_await WindowControlService::isCurrentWindowFullscreen())
            co_return;
        if (co_await WindowControlService::isCurrentWindowMaximized()) {
            co_await WindowControlService::unmaximizeCurrentWindow();
            if (co_await ServiceSleeps::sleep(std::chrono::milliseconds(16)))
                co_await WindowControlService::centerWindowOnCurrentScreen(viewId);
        } else {
            co_await WindowControlService::maximizeCurrentWindow();
        }
    }(viewId));
}

bool AppBarWidgets::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        m_windowFocused = event->type() == QEvent::WindowActivate;
        static_cast<TrafficLights *>(m_windowButtons)->setFocused(m_windowFocused);
    }
    return QWidget::eventFilter(watched, event);
}

void AppBarWidgets::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF1E1E1E));
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xFF333333));
}
