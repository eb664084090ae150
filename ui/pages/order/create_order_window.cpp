#include "ui/pages/order/create_order_window.h"

#include "core/accounts/permission_service.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/login_dialog.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

std::optional<QString> blankAsNone(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::function<void()> closerOf(const QString &windowId)
{
    return [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
}

} // namespace

// ---- opening ----

QCoro::Task<> CreateOrderPage::show(QWidget *context, CreateOrderWindowArguments arguments)
{
    QPointer<QWidget> guard(context);
    auto *permissions = ServiceLocator::instance().find<PermissionService>();
    if (!permissions)
        co_return;
    const PermissionRemedy requestLogin = [guard]() -> QCoro::Task<bool> {
        if (guard)
            co_await LoginDialog::show(guard);
        auto *gate = ServiceLocator::instance().find<PermissionService>();
        co_return gate && gate->isLoggedIn();
    };
    const PermissionRemedy requestTradingAccount = [guard]() -> QCoro::Task<bool> {
        if (guard)
            co_await AccountAddDialog::showDialog(guard);
        auto *gate = ServiceLocator::instance().find<PermissionService>();
        co_return gate && gate->hasValidTradingAccount();
    };
    if (!co_await permissions->ensure(context, PermissionFeature::createOrder, requestLogin, requestTradingAccount))
        co_return;
    if (!guard)
        co_return;
    std::optional<QString> parent;
    if (const auto entry = AppWindowSceneScope::maybeOf(guard))
        parent = entry->id();
    co_await openWindow(std::move(arguments), parent);
}

QCoro::Task<> CreateOrderPage::openWindow(CreateOrderWindowArguments arguments, std::optional<QString> parentWindowId)
{
    auto *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("create_order_window_manager_not_registered")));
    const QString symbol = arguments.symbol.trimmed().toUpper();
    const QString type = arguments.type.trimmed();
    const QString prefix = arguments.prefix.trimmed().toUpper();
    const QString suffix = arguments.suffix.trimmed().toUpper();
    const std::optional<QString> mode = blankAsNone(arguments.mode);
    const double currentPrice = arguments.currentPrice ? arguments.currentPrice() : 0.0;
    if (symbol.isEmpty() || type.isEmpty() || prefix.isEmpty() || suffix.isEmpty())
        throw AppError(i18n(QStringLiteral("order_window_required_fields")));

    AppWindowOpenRequest::Options options;
    options.arguments = {{QStringLiteral("symbol"), symbol},
                         {QStringLiteral("type"), type},
                         {QStringLiteral("prefix"), prefix},
                         {QStringLiteral("suffix"), suffix},
                         {QStringLiteral("mode"), mode ? QVariant(*mode) : QVariant()},
                         {QStringLiteral("currentPrice"), currentPrice}};
    options.containerType = AppWindowContainerType::ModalDialog;
    options.minSize = QSizeF(400, 0);
    options.preferredSize = QSizeF(400, 441);
    options.chrome.fixedSize = false;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    options.chrome.darkWindowTitleBar = false;
    options.chrome.linuxUseDialogTypeHint = false;
    options.parentWindowId = blankAsNone(parentWindowId);
    const AppWindowOpenRequest request(AppWindowSceneType::CreateOrder, i18n(QStringLiteral("order")), options);
    co_await windows->openWindow(request);
}

void CreateOrderPage::installCommandAction()
{
    WindowShortcutActions::instance().showCreateOrder = [](QWidget *context, ChartShortcutTarget target) {
        CreateOrderWindowArguments arguments{target.symbol, target.marketType, target.prefix,
                                             target.suffix, target.mode,       target.lastPrice};
        return show(context, std::move(arguments));
    };
}

// ---- scene page ----

CreateOrderStandalonePage::Values CreateOrderStandalonePage::fromEntry(const AppWindowEntry &entry)
{
    const WindowArguments &arguments = entry.arguments();
    const auto text = [&](const char *key) { return arguments.value(QLatin1String(key)).toString().trimmed(); };
    Values values{text("symbol"), text("type"), text("prefix"), text("suffix"),
                  std::nullopt,   std::nullopt, entry.title()};
    const QVariant mode = arguments.value(QStringLiteral("mode"));
    if (mode.isValid() && !mode.isNull())
        values.mode = mode.toString().trimmed();
    bool ok = false;
    const double price = arguments.value(QStringLiteral("currentPrice")).toDouble(&ok);
    if (arguments.contains(QStringLiteral("currentPrice")) && ok)
        values.currentPrice = price;
    return values;
}

CreateOrderStandalonePage::CreateOrderStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_windowId(entry.id()), m_tag(CreateOrderController::serviceTag(entry.id()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const Values values = fromEntry(entry);
    const auto close = closerOf(m_windowId);
    // Escape closes the order window as it closes a dialog (an open
    // drop-down takes the key first).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [close] {
        if (close)
            close();
    });
    if (values.symbol.isEmpty() || values.type.isEmpty() || values.prefix.isEmpty() || values.suffix.isEmpty()) {
        WindowTitleBar::Options bar;
        bar.title = values.title;
        bar.onClose = close;
        bar.nativeDrag = true;
        layout->addWidget(new WindowTitleBar(bar));
        TextWidget::Options grey;
        grey.style = {QColor::fromRgba(0xFF8A8A8A), 13, 400};
        grey.textAlign = Qt::AlignCenter;
        auto *message = new TextWidget(QStringLiteral("order_window_invalid_params"), grey);
        message->setObjectName(QStringLiteral("invalidOrderWindowArguments"));
        layout->addWidget(message, 1, Qt::AlignCenter);
        return;
    }
    // One controller for the window's lifetime: later entry changes keep it.
    auto controller = std::make_unique<CreateOrderController>();
    controller->setOrderData({{QStringLiteral("symbol"), values.symbol},
                              {QStringLiteral("type"), values.type},
                              {QStringLiteral("prefix"), values.prefix},
                              {QStringLiteral("suffix"), values.suffix},
                              {QStringLiteral("mode"), values.mode ? QVariant(*values.mode) : QVariant()},
                              {QStringLiteral("currentPrice"), values.currentPrice.value_or(0.0)}});
    m_controller = &ServiceLocator::instance().put<CreateOrderController>(std::move(controller),
                                                                          PutOptions{false, m_tag});
    m_page = new CreateOrderPage(*m_controller, values.title, m_windowId, close);
    layout->addWidget(m_page);
}

CreateOrderPage *CreateOrderStandalonePage::orderPage() const
{
    return m_page;
}

CreateOrderStandalonePage::~CreateOrderStandalonePage()
{
    if (!m_controller)
        return;
    delete m_page; // its hooks into the controller go with it
    m_controller->onClose();
    const QString tag = m_tag;
    m_controller->releaseWhenIdle([tag] { ServiceLocator::instance().remove<CreateOrderController>(tag); });
}

void CreateOrderStandalonePage::registerSceneBuilder()
{
    if (auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                          -> QWidget * { return new CreateOrderStandalonePage(entry, context); },
                                      AppWindowSceneType::CreateOrder);
    CreateOrderPage::installCommandAction();
}
