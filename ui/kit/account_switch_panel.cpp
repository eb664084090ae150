#include "ui/kit/account_switch_panel.h"

#include "core/accounts/api_account_service.h"
#include "core/i18n/translation.h"

AccountSwitchPanel::AccountSwitchPanel(const QString &label, QWidget *parent)
    : SwitchProgressPanel(parent), m_label(label)
{
    ApiAccountService &accounts = ApiAccountService::to();
    const auto rebuildOnChange = [this](const auto &) { rebuild(); };
    m_watchers << accounts.accountSwitchProgress.listen(rebuildOnChange);
    m_watchers << accounts.accountSwitchTasks.listen(rebuildOnChange);
    m_watchers << accounts.accountSwitchTarget.listen(rebuildOnChange);
    m_watchers << accounts.accountSwitchCurrentItem.listen(rebuildOnChange);
    rebuild();
}

void AccountSwitchPanel::rebuild()
{
    const ApiAccountService &accounts = ApiAccountService::to();
    const QString target = accounts.accountSwitchTarget().trimmed();
    QList<MarketSwitchTaskState> rows;
    for (const AccountSwitchTaskState &task : accounts.accountSwitchTasks())
        rows.append({task.id, task.titleKey, task.status});
    body()->setCurrentItem(accounts.accountSwitchCurrentItem());
    showState(i18n(QStringLiteral("switching_account_to"),
                   {{QStringLiteral("account"), target.isEmpty() ? m_label : target}}),
              accounts.accountSwitchProgress(), rows);
}

QWidget *changeLoginAccountView(const QString &label, QWidget *window)
{
    QWidget *host = switchMaskHost(window);
    return showOverWindow(new AccountSwitchPanel(label, host), host);
}
