#pragma once

#include "ui/kit/market_mode_switch_panel.h"

// The progress card of an account switch: "Switching to account <exchange> /
// <name>", the overall progress, the current operation and one row per task.
// Follows ApiAccountService's switch state.
class AccountSwitchPanel : public SwitchProgressPanel {
    Q_OBJECT
public:
    AccountSwitchPanel(const QString &label, QWidget *parent = nullptr);

private:
    void rebuild();

    QString m_label;
};

// The card over the current window (the window of `window` when given).
QWidget *changeLoginAccountView(const QString &label, QWidget *window = nullptr);
