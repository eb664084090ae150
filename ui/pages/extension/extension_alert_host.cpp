#include "ui/pages/extension/extension_alert_host.h"

#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"

#include <QApplication>
#include <QWidget>

namespace {

// The dialog finds its own window when none is active (one just closed):
// the main window then carries it.
QWidget *alertContext()
{
    if (QWidget *focused = QApplication::focusWidget())
        return focused;
    return QApplication::activeWindow();
}

AppAlertType alertType(ExtensionAlerts::Kind kind)
{
    switch (kind) {
    case ExtensionAlerts::Kind::success:
        return AppAlertType::Success;
    case ExtensionAlerts::Kind::warning:
        return AppAlertType::Warning;
    case ExtensionAlerts::Kind::caution:
        return AppAlertType::Caution;
    case ExtensionAlerts::Kind::error:
        break;
    }
    return AppAlertType::Error;
}

} // namespace

void ExtensionAlertHost::show(const QString &message, const QString &title, Kind kind)
{
    QWidget *context = alertContext();
    AppAlertOptions options;
    options.title = title;
    runDetached([](QWidget *context, QString message, AppAlertType type, AppAlertOptions options) -> QCoro::Task<> {
        co_await AppAlertDialog::show(context, message, type, options);
    }(context, message, alertType(kind), options));
}

QCoro::Task<bool> ExtensionAlertHost::confirm(QString message, QString title, QString confirmText)
{
    QWidget *context = alertContext();
    AppAlertOptions options;
    options.title = title;
    options.confirmText = confirmText;
    const std::optional<bool> answer = co_await AppAlertDialog::show(context, message, AppAlertType::Caution, options);
    co_return answer.value_or(false);
}

void ExtensionAlertHost::install()
{
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ExtensionAlerts>())
        locator.put<ExtensionAlerts, ExtensionAlertHost>(std::make_unique<ExtensionAlertHost>());
}
