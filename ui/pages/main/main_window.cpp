#include "ui/pages/main/main_window.h"

#include "core/shell/app_notification_service.h"
#include "core/shell/route_pages.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/extensions/extension_controller.h"
#include "ui/kit/keyboard_state_guard.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/blueprint_canvas_controller.h"
#include "ui/pages/blueprint/blueprint_page.h"
#include "ui/pages/extension/extension_alert_host.h"
#include "ui/pages/extension/extension_page.h"
#include "ui/pages/home/home_controller.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/main/app_bar_widgets.h"
#include "ui/pages/main/footer_widgets.h"
#include "ui/pages/main/main_controller.h"
#include "ui/pages/market_trade/market_trade_controller.h"
#include "ui/pages/market_trade/market_trade_page.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A tab whose page lands with its own subsystem: an empty, named area.
QWidget *placeholderPage(const QString &route)
{
    auto *page = new QWidget;
    page->setObjectName(route);
    return page;
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

template <class T>
void lazyPutOnce()
{
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<T>())
        locator.lazyPut<T>([] { return std::make_unique<T>(); });
}

} // namespace

void MainBinding::dependencies()
{
    lazyPutOnce<MainController>();
    lazyPutOnce<AppNotificationService>();
    lazyPutOnce<ExtensionController>();
    ExtensionAlertHost::install();
    lazyPutOnce<AnalysisController>();
    lazyPutOnce<HomeController>();
    lazyPutOnce<MarketTradeController>();
    lazyPutOnce<BlueprintCanvasController>();
}

AnalysisPage::AnalysisPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("/analysis"));
    auto *column = new QVBoxLayout(this);
    auto *title = new TextWidget(AnalysisController::to().state.title.value());
    column->addWidget(title, 0, Qt::AlignCenter);
    m_subscriptions << AnalysisController::to().state.title.listen(
        [title](const QString &text) { title->setText(text); });
}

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

    MainBinding::dependencies();

    // The content column is placed by hand (layoutContent) so that the tiny
    // sizes a minimise or restore passes through never reach the tab pages.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("mainContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new AppBarWidgets(this);
    column->addWidget(m_appBar);
    m_stack = new QStackedWidget;
    m_stack->addWidget(new HomePage);
    // The other tabs' pages are built the first time their tab shows; their
    // controllers exist from the start, as when the pages were built at once.
    MarketTradeController::to();
    ExtensionController::to();
    AnalysisController::to();
    for (int i = 1; i < MainController::tabRoutes().size(); ++i) {
        const QString &route = MainController::tabRoutes()[i];
        if (route == u"/marketTrade")
            addLazyTab([] { return new MarketTradePage; });
        else if (route == u"/market")
            addLazyTab([] { return new ExtensionPage; });
        else if (route == u"/analysis")
            addLazyTab([] { return new AnalysisPage; });
        else if (route == u"/bluePrint" && ServiceLocator::instance().isRegistered<BlueprintController>())
            addLazyTab([] { return new BlueprintPage; });
        else
            m_stack->addWidget(placeholderPage(route));
    }
    connect(m_stack, &QStackedWidget::currentChanged, this, [this](int index) { ensureTabPage(index); });
    column->addWidget(new KeyboardStateGuard(m_stack), 1);
    m_footer = new FooterWidgets;
    column->addWidget(m_footer);

    MainController &controller = MainController::to();
    m_subscriptions << controller.updates.listen([this](const QString &id) {
        if (id == u"nav")
            showActiveTab(MainController::to().activeNavIndex.value());
    });
    showActiveTab(controller.activeNavIndex.value());
    navigate(RoutePages::initialRoute);

    if (ServiceLocator::instance().isRegistered<ConfigService>()) {
        ConfigService &config = ConfigService::to();
        m_subscriptions << config.fullMaskVisible.listen([this](bool) { refreshMask(); });
        m_subscriptions << config.fullMaskWidget.listen([this](const auto &) { refreshMask(); });
    }
    qApp->installEventFilter(this);
    layoutContent();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

void MainWindow::navigate(const QString &route)
{
    if (!RoutePages::list().contains(route))
        return;
    RouteObservers::didPush(route);
    if (ServiceLocator::instance().isRegistered<MainController>())
        MainController::to().syncActiveIndexFromRoute(route);
}

void MainWindow::showActiveTab(int index)
{
    const int shown = index < 0 || index >= m_stack->count() ? 0 : index;
    ensureTabPage(shown);
    m_stack->setCurrentIndex(shown);
}

void MainWindow::addLazyTab(std::function<QWidget *()> build)
{
    auto *slot = new QWidget;
    auto *slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_lazyTabs.insert(m_stack->addWidget(slot), std::move(build));
}

void MainWindow::ensureTabPage(int index)
{
    const auto build = m_lazyTabs.take(index);
    if (!build)
        return;
    QWidget *slot = m_stack->widget(index);
    QWidget *page = build();
    slot->layout()->addWidget(page);
    if (slot->isVisible())
        page->show();
}

void MainWindow::layoutContent()
{
    const QSizeF effective = m_sizer.effectiveSize(QSizeF(size()));
    const bool empty = effective.width() <= 0 || effective.height() <= 0;
    m_content->setVisible(!empty);
    if (!empty)
        m_content->setGeometry(QRect(QPoint(0, 0), effective.toSize()));
    if (m_maskView)
        m_maskView->setGeometry(rect());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void MainWindow::refreshMask()
{
    const ConfigService &config = ConfigService::to();
    auto *view = qobject_cast<QWidget *>(config.fullMaskWidget.value().data());
    if (!config.fullMaskVisible.value() || !view) {
        m_maskView = nullptr;
        return;
    }
    m_maskView = view;
    if (view->parentWidget() != this)
        view->setParent(this);
    view->setGeometry(rect());
    view->raise();
    view->show();
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFocus();
}

// While the mask is shown no pointer or key input reaches what lies beneath
// it in this window: the mask's own widgets and other windows stay usable.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_maskView && m_maskView->isVisible() && isInputEvent(event->type()) && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this && widget != m_maskView && !m_maskView->isAncestorOf(widget)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
