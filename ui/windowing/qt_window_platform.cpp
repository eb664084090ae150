#include "ui/windowing/qt_window_platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

int toPixels(double value)
{
    if (!std::isfinite(value))
        return QWIDGETSIZE_MAX;
    return std::clamp(static_cast<int>(std::round(value)), 0, QWIDGETSIZE_MAX);
}

class QtPlatformWindowController final : public PlatformWindowController {
public:
    explicit QtPlatformWindowController(PlatformWindowWidget *widget)
        : m_widget(widget), m_viewId(widget->viewId()), m_kind(widget->kind())
    {
    }

    PlatformWindowKind kind() const override { return m_kind; }
    qint64 viewId() const override { return m_viewId; }
    bool isDestroyed() const override { return !m_widget; }
    void destroy() override
    {
        if (m_widget)
            m_widget->destroyWindow();
    }
    void activate() override
    {
        if (!m_widget)
            return;
        if (!m_widget->isVisible())
            m_widget->show();
        m_widget->raise();
        m_widget->activateWindow();
    }
    QSizeF contentSize() const override { return m_widget ? QSizeF(m_widget->size()) : QSizeF(); }
    void setConstraints(const WindowSizeConstraints &constraints) override
    {
        if (!m_widget)
            return;
        m_widget->setMinimumSize(toPixels(constraints.minWidth), toPixels(constraints.minHeight));
        m_widget->setMaximumSize(toPixels(constraints.maxWidth), toPixels(constraints.maxHeight));
    }
    void setSize(const QSizeF &size) override
    {
        if (m_widget)
            m_widget->resize(toPixels(size.width()), toPixels(size.height()));
    }

private:
    QPointer<PlatformWindowWidget> m_widget;
    qint64 m_viewId;
    PlatformWindowKind m_kind;
};

} // namespace

PlatformWindowWidget::PlatformWindowWidget(qint64 viewId, PlatformWindowKind kind, PlatformWindowDelegate delegate)
    : QWidget(nullptr, kind == PlatformWindowKind::Dialog ? Qt::Dialog : Qt::Window),
      m_viewId(viewId),
      m_kind(kind),
      m_delegate(std::move(delegate))
{
    setProperty(QtWindowPlatform::kViewIdProperty, viewId);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

PlatformWindowWidget::~PlatformWindowWidget()
{
    if (m_delegate.onDestroyed) {
        // Report after the widget is gone, from the event loop.
        QTimer::singleShot(0, qApp, m_delegate.onDestroyed);
    }
}

void PlatformWindowWidget::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void PlatformWindowWidget::destroyWindow()
{
    if (m_destroying)
        return;
    m_destroying = true;
    // A real close, so the application still quits when this was its last window.
    close();
    deleteLater();
}

void PlatformWindowWidget::closeEvent(QCloseEvent *event)
{
    if (m_destroying) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_delegate.onCloseRequested)
        m_delegate.onCloseRequested();
}

std::shared_ptr<QtWindowPlatform> QtWindowPlatform::shared()
{
    static std::weak_ptr<QtWindowPlatform> instance;
    if (auto existing = instance.lock())
        return existing;
    auto made = std::make_shared<QtWindowPlatform>();
    instance = made;
    return made;
}

QtWindowPlatform::QtWindowPlatform()
{
    qApp->installEventFilter(this);
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->property(kViewIdProperty).isValid())
            watch(widget);
}

QtWindowPlatform::~QtWindowPlatform()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QList<PlatformView> QtWindowPlatform::views() const
{
    QList<PlatformView> list;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const QVariant id = widget->property(kViewIdProperty);
        if (!id.isValid())
            continue;
        const double ratio = widget->devicePixelRatioF();
        list.append({id.toLongLong(), QSize(qRound(widget->width() * ratio), qRound(widget->height() * ratio))});
    }
    std::sort(list.begin(), list.end(),
              [](const PlatformView &a, const PlatformView &b) { return a.viewId < b.viewId; });
    return list;
}

std::optional<qint64> QtWindowPlatform::implicitViewId() const
{
    return viewWidget(0) ? std::optional<qint64>(0) : std::nullopt;
}

QWidget *QtWindowPlatform::viewWidget(qint64 viewId) const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const QVariant id = widget->property(kViewIdProperty);
        if (id.isValid() && id.toLongLong() == viewId)
            return widget;
    }
    return nullptr;
}

std::unique_ptr<PlatformWindowController> QtWindowPlatform::createWindow(PlatformWindowSpec windowSpec)
{
    auto *widget = new PlatformWindowWidget(m_nextViewId++, windowSpec.kind, std::move(windowSpec.delegate));
    widget->setWindowTitle(windowSpec.title);
    auto controller = std::make_unique<QtPlatformWindowController>(widget);
    if (windowSpec.constraints)
        controller->setConstraints(*windowSpec.constraints);
    controller->setSize(windowSpec.preferredSize);
    watch(widget);
    // Shown from the event loop, after the host has had the chance to decorate
    // and place it (or earlier, when it is activated).
    QTimer::singleShot(0, widget, [widget] {
        if (!widget->isVisible())
            widget->show();
    });
    scheduleMetricsChanged();
    return controller;
}

std::optional<QSizeF> QtWindowPlatform::availableScreenSize() const
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QSizeF(screen->availableGeometry().size());
}

void QtWindowPlatform::watch(QWidget *widget)
{
    if (m_watched.contains(widget))
        return;
    m_watched.insert(widget);
    connect(widget, &QObject::destroyed, this, [this, widget] {
        m_watched.remove(widget);
        scheduleMetricsChanged();
    });
}

bool QtWindowPlatform::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::DynamicPropertyChange:
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->property(kViewIdProperty).isValid()) {
                watch(widget);
                scheduleMetricsChanged();
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowPlatform::scheduleMetricsChanged()
{
    if (m_notifyScheduled)
        return;
    m_notifyScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_notifyScheduled = false;
        emit viewMetricsChanged();
    });
}
