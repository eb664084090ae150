#include "exchanges/bybit/orders/bybit_order_policy.h"

#include "framework/debug_printer.h"

bool BybitOrderPolicy::keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak, bool) const
{
    if (accountKey.isEmpty() || emptyStreak >= 2)
        return false;
    debugPrint(QStringLiteral("[Bybit][spot][empty-snapshot-guard] accountKey=%1 streak=%2 action=keep-current")
                   .arg(accountKey)
                   .arg(emptyStreak));
    return true;
}
