#include "pages/main/main_window.h"

#include "common/framework/async.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/widgets/keyboard_state_guard.h"
#include "pages/extension/extension_controller.h"
#include "pages/main/main_controller.h"
#include "windowing/window_control_service.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QStringList kNavKeys = {QStringLiteral("trade_nav"), QStringLiteral("market_quotes"),
                              QStringLiteral("blueprint"), QStringLiteral("extensions")};

QWidget *emptyPage(const QString &route)
{
    auto *page = new QWidget;
    page->setObjectName(route);
    return new KeyboardStateGuard(page);
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Ombrix"));
    setProperty("ombrixViewId", 0);
    setMinimumSize(960, 600);
    resize(1280, 800);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF262626));
    pal.setColor(QPalette::WindowText, QColor(0xFFE6E6E6));
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *appBar = new QWidget;
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    const auto windowButton = [this, bar](const QString &name, const char *colour,
                                          std::function<QCoro::Task<>()> action) {
        auto *button = new QPushButton;
        button->setObjectName(name);
        button->setFixedSize(12, 12);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; background: %1; }")
                                  .arg(QLatin1String(colour)));
        connect(button, &QPushButton::clicked, this, [action]() { runDetached(action()); });
        bar->addWidget(button);
    };
    windowButton(QStringLiteral("closeButton"), "#FF5F57", [] { return WindowControlService::closeCurrentWindow(); });
    windowButton(QStringLiteral("minimizeButton"), "#FEBC2E", [] { return WindowControlService::minimizeCurrentWindow(); });
    windowButton(QStringLiteral("fullscreenButton"), "#28C840", []() -> QCoro::Task<> {
        const bool full = co_await WindowControlService::isCurrentWindowFullscreen();
        co_await WindowControlService::setCurrentWindowFullscreen(!full);
    });
    bar->addSpacing(16);
    buildNavigation(bar);
    bar->addStretch(1);
    column->addWidget(appBar);

    m_stack = new QStackedWidget;
    for (const QString &route : MainController::tabRoutes())
        m_stack->addWidget(emptyPage(route));
    column->addWidget(m_stack, 1);

    // The page controllers are registered with the window and created on first use.
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<MainController>())
        locator.lazyPut<MainController>([] { return std::make_unique<MainController>(); });
    if (!locator.isRegistered<ExtensionController>())
        locator.lazyPut<ExtensionController>([] { return std::make_unique<ExtensionController>(); });
    MainController &controller = MainController::to();
    m_subscriptions << controller.updates.listen([this](const QString &id) {
        if (id == u"nav")
            showActiveTab(MainController::to().activeNavIndex.value());
    });
    showActiveTab(controller.activeNavIndex.value());
    m_localeListener = Translation::addLocaleListener([this] { retranslate(); });
    connect(this, &QObject::destroyed, [id = m_localeListener] { Translation::removeLocaleListener(id); });
    retranslate();
}

void MainWindow::buildNavigation(QHBoxLayout *bar)
{
    for (int i = 0; i < kNavKeys.size(); ++i) {
        auto *button = new QPushButton;
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { color: #A0A0A0; border: none; padding: 4px 10px; }"
                                             "QPushButton:checked { color: #FFFFFF; }"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [i] { MainController::to().setActiveNavIndex(i); });
        m_navButtons.append(button);
        bar->addWidget(button);
    }
}

void MainWindow::showActiveTab(int index)
{
    if (index < 0 || index >= m_stack->count())
        index = 0;
    m_stack->setCurrentIndex(index);
    for (int i = 0; i < m_navButtons.size(); ++i)
        m_navButtons[i]->setChecked(i == index);
}

void MainWindow::retranslate()
{
    for (int i = 0; i < m_navButtons.size(); ++i)
        m_navButtons[i]->setText(i18n(kNavKeys[i]));
}

void MainWindow::runAfterFirstFrame(std::function<void()> callback)
{
    if (m_firstFrameDrawn)
        QTimer::singleShot(0, this, std::move(callback));
    else
        m_afterFirstFrame.push_back(std::move(callback));
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !m_firstFrameDrawn) {
        m_firstFrameDrawn = true;
        QTimer::singleShot(0, this, [this] {
            ServiceLocator::instance().notifyFrameDrawn();
            auto callbacks = std::move(m_afterFirstFrame);
            m_afterFirstFrame.clear();
            for (auto &callback : callbacks)
                callback();
        });
    }
    return handled;
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 40) {
        const QPointF global = event->globalPosition();
        runDetached(WindowControlService::startCurrentWindowDrag(global.x(), global.y()));
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 40) {
        runDetached([]() -> QCoro::Task<> {
            if (co_await WindowControlService::isCurrentWindowMaximized())
                co_await WindowControlService::unmaximizeCurrentWindow();
            else
                co_await WindowControlService::maximizeCurrentWindow();
        }());
    }
    QWidget::mouseDoubleClickEvent(event);
}
