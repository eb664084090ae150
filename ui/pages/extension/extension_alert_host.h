#pragma once

#include "strategy/extensions/extension_market_hosts.h"

// The market's alerts and confirmations as the application's alert dialogs,
// shown over the window that has the focus (nothing when no window exists).
class ExtensionAlertHost : public ExtensionAlerts {
public:
    void show(const QString &message, const QString &title, Kind kind) override;
    QCoro::Task<bool> confirm(QString message, QString title, QString confirmText) override;

    // Registers the host once (the main window's bindings).
    static void install();
};
