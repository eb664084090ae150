#include "ui/windowing/settings_dialog.h"

#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "ui/windowing/app_window_manager_service.h"

namespace {

// "initialTabIndex" read as text and parsed; 0 when missing or unparsable.
int openedTabIndex(const AppWindowEntry &entry)
{
    bool ok = false;
    const int index = entry.arguments().value(QStringLiteral("initialTabIndex")).toString().trimmed().toInt(&ok);
    return ok ? index : 0;
}

} // namespace

QCoro::Task<> SettingsDialog::openWindow(int initialTabIndex, QString title)
{
    AppWindowManagerService *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("settings_window_manager_not_registered")));
    AppWindowOpenRequest::Options options;
    options.arguments.insert(QStringLiteral("initialTabIndex"), initialTabIndex);
    options.singletonKey = singletonKey;
    options.preferredSize = QSizeF(600, 500);
    options.minSize = QSizeF(600, 500);
    options.containerType = AppWindowContainerType::ModalDialog;
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    options.chrome.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    const AppWindowOpenRequest request(AppWindowSceneType::Settings, title, options);
    QList<AppWindowEntry> existing;
    for (const AppWindowEntry &entry : windows->windows())
        if (entry.singletonKey() == singletonKey)
            existing.append(entry);
    if (existing.isEmpty() || openedTabIndex(existing.last()) != initialTabIndex) {
        for (const AppWindowEntry &entry : existing) {
            const QString id = entry.id();
            co_await windows->closeWindow(id);
        }
    }
    co_await windows->openWindow(request);
}
