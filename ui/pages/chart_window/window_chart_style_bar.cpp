#include "ui/pages/chart_window/window_chart_style_bar.h"

#include "core/shell/window_control_service.h"
#include "framework/async.h"
#include "ui/kit/icon_widget.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QRgb kBackground = 0xFF2E2E2E;
constexpr QRgb kBorder = 0xFF303030;
constexpr QRgb kUnfocused = 0xFF4B4C4E;
constexpr int kSideSpace = 140;

// A 12 px circle; its glyph shows while the pointer is over the row.
class TrafficLightButton final : public QWidget {
public:
    TrafficLightButton(QRgb color, const QString &iconAsset, bool showIcon, std::function<void()> onTap,
                       QWidget *parent)
        : QWidget(parent), m_color(color), m_onTap(std::move(onTap))
    {
        setFixedSize(12, 12);
        setCursor(Qt::PointingHandCursor);
        if (showIcon) {
            auto *icon = IconSpec::svg(iconAsset, 12).create(this);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->setGeometry(0, 0, 12, 12);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_color));
        painter.drawEllipse(QRectF(0, 0, 12, 12));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    QRgb m_color;
    std::function<void()> m_onTap;
};

} // namespace

WindowChartStyleBar::WindowChartStyleBar(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("windowChartStyleBar"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground, false);
    m_trafficLights = new QWidget(this);
    m_trafficLights->setObjectName(QStringLiteral("trafficLights"));
    m_trafficLights->installEventFilter(this);
    m_trafficLights->setMouseTracking(true);
    new QHBoxLayout(m_trafficLights);
    rebuild();
}

QWidget *WindowChartStyleBar::button(const QString &name) const
{
    return m_trafficLights->findChild<QWidget *>(QStringLiteral("trafficLight:") + name);
}

std::optional<qint64> WindowChartStyleBar::viewId() const
{
    if (const auto entry = AppWindowSceneScope::maybeOf(this))
        return entry->viewId();
    return std::nullopt;
}

void WindowChartStyleBar::rebuild()
{
    // Buttons are rebuilt for the focus and hover state; the row keeps its place.
    auto *row = static_cast<QHBoxLayout *>(m_trafficLights->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    row->setContentsMargins(15, 0, 0, 0);
    row->setSpacing(8);
    struct Light {
        const char *name;
        QRgb color;
        const char *asset;
        std::function<void()> action;
    };
    const bool focused = m_windowFocused;
    const Light lights[] = {
        {"close", 0xFFFF5F57, "assets/svg/mac_close.svg",
         [this] {
             if (m_options.onClose)
                 m_options.onClose();
         }},
        {"minimize", 0xFFFEBC2E, "assets/svg/mac_min.svg", [this] { minimizeWindow(); }},
        {"enlarge", 0xFF28C840, "assets/svg/mac_maximize.svg",
         [this] {
             if (m_options.enlarge == Enlarge::ToggleFullScreen)
                 toggleFullScreen();
             else
                 toggleWindowMaximize();
         }},
    };
    for (const Light &light : lights) {
        auto *button = new TrafficLightButton(focused ? light.color : kUnfocused, QString::fromLatin1(light.asset),
                                              m_trafficLightsHovered, light.action, m_trafficLights);
        button->setObjectName(QStringLiteral("trafficLight:") + QLatin1String(light.name));
        row->addWidget(button);
        button->show();
    }
    // 15 px margin, three 12 px buttons 8 px apart.
    m_trafficLights->setGeometry(0, 0, 15 + 3 * 12 + 2 * 8, kHeight);

    if (m_center) {
        m_center->hide();
        m_center->deleteLater();
    }
    m_center = m_options.centerBuilder ? m_options.centerBuilder(focused) : nullptr;
    if (m_center) {
        m_center->setParent(this);
        m_center->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_center->show();
    }
    placeCenter();
    update();
}

void WindowChartStyleBar::placeCenter()
{
    if (!m_center)
        return;
    const int available = std::max(0, width() - 2 * kSideSpace);
    const int wanted = std::min(available, m_center->sizeHint().width());
    m_center->setGeometry((width() - wanted) / 2, 0, wanted, kHeight);
    m_trafficLights->raise();
}

void WindowChartStyleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCenter();
}

void WindowChartStyleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBackground));
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(kBorder));
}

bool WindowChartStyleBar::isHitInTrafficLights(QPointF globalPosition) const
{
    if (!m_trafficLights->isVisible())
        return false;
    const QRect box(m_trafficLights->mapToGlobal(QPoint(0, 0)), m_trafficLights->size());
    return box.contains(globalPosition.toPoint());
}

bool WindowChartStyleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_trafficLights) {
        if (event->type() == QEvent::Enter && !m_trafficLightsHovered) {
            m_trafficLightsHovered = true;
            rebuild();
        } else if (event->type() == QEvent::Leave && m_trafficLightsHovered) {
            m_trafficLightsHovered = false;
            rebuild();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool WindowChartStyleBar::event(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        // A loss of focus reported before the window was ever focused keeps
        // the bar drawn as focused (windows open without a focus report).
        const bool active = isActiveWindow();
        if (m_focusEventSeen || active) {
            m_focusEventSeen = true;
            if (active != m_windowFocused) {
                m_windowFocused = active;
                rebuild();
            }
        }
        syncWindowMaximizedState();
    }
    return QWidget::event(event);
}

void WindowChartStyleBar::mousePressEvent(QMouseEvent *event)
{
    m_lastPointerPosition = event->globalPosition();
    m_lastPointerButtons = event->buttons();
    m_dragStarted = false;
    event->accept();
}

void WindowChartStyleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_lastPointerPosition || m_dragStarted)
        return;
    if ((event->globalPosition() - *m_lastPointerPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragStarted = true;
    startWindowDrag(m_lastPointerButtons, *m_lastPointerPosition);
}

void WindowChartStyleBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStarted = false;
    event->accept();
}

void WindowChartStyleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_lastPointerPosition = event->globalPosition();
    m_lastPointerButtons = event->buttons();
    if (!isHitInTrafficLights(event->globalPosition()))
        toggleWindowMaximize();
    event->accept();
}

void WindowChartStyleBar::startWindowDrag(Qt::MouseButtons buttons, QPointF globalPosition)
{
    if (!(buttons & Qt::LeftButton) || isHitInTrafficLights(globalPosition))
        return;
    if (const auto id = viewId())
        runDetached(
            ignoreFailure(WindowControlService::startWindowDragByViewId(*id, globalPosition.x(), globalPosition.y())));
    else
        runDetached(
            ignoreFailure(WindowControlService::startCurrentWindowDrag(globalPosition.x(), globalPosition.y())));
}

void WindowChartStyleBar::toggleWindowMaximize()
{
    runDetached([](QPointer<WindowChartStyleBar> self, std::optional<qint64> id) -> QCoro::Task<> {
        const bool maximized = id ? co_await WindowControlService::isWindowMaximizedByViewId(*id)
                                  : co_await WindowControlService::isCurrentWindowMaximized();
        if (maximized)
            co_await (id ? WindowControlService::unmaximizeWindowByViewId(*id)
                         : WindowControlService::unmaximizeCurrentWindow());
        else
            co_await (id ? WindowControlService::maximizeWindowByViewId(*id)
                         : WindowControlService::maximizeCurrentWindow());
        if (self)
            self->m_windowMaximized = !maximized;
    }(this, viewId()));
}

void WindowChartStyleBar::toggleFullScreen()
{
    runDetached([](QPointer<WindowChartStyleBar> self, std::optional<qint64> id) -> QCoro::Task<> {
        const bool fullScreen = id ? co_await WindowControlService::isWindowFullscreenByViewId(*id)
                                   : co_await WindowControlService::isCurrentWindowFullscreen();
        if (fullScreen) {
            // Leaving full screen returns to the normal size, not a maximised one.
            co_await (id ? WindowControlService::setWindowFullscreenByViewId(*id, false)
                         : WindowControlService::setCurrentWindowFullscreen(false));
            co_await (id ? WindowControlService::unmaximizeWindowByViewId(*id)
                         : WindowControlService::unmaximizeCurrentWindow());
        } else {
            co_await (id ? WindowControlService::setWindowFullscreenByViewId(*id, true)
                         : WindowControlService::setCurrentWindowFullscreen(true));
        }
        if (self)
            self->syncWindowMaximizedState();
    }(this, viewId()));
}

void WindowChartStyleBar::minimizeWindow()
{
    if (const auto id = viewId())
        runDetached(ignoreFailure(WindowControlService::minimizeWindowByViewId(*id)));
    else
        runDetached(ignoreFailure(WindowControlService::minimizeCurrentWindow()));
}

void WindowChartStyleBar::syncWindowMaximizedState()
{
    runDetached([](QPointer<WindowChartStyleBar> self, std::optional<qint64> id) -> QCoro::Task<> {
        const bool maximized = id ? co_await WindowControlService::isWindowMaximizedByViewId(*id)
                                  : co_await WindowControlService::isCurrentWindowMaximized();
        if (self && self->m_windowMaximized != maximized) {
            self->m_windowMaximized = maximized;
            self->update();
        }
    }(this, viewId()));
}
