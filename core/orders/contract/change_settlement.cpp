#include "core/orders/contract/change_settlement.h"

#include "core/i18n/translation.h"

#include <algorithm>
#include <cmath>

namespace ChangeSettlement {

OrderResult applied(const QString &platform, QVariantMap raw, const QString &requestId)
{
    raw.insert(QStringLiteral("outcomeReconciled"), true);
    return OrderResult::ok(platform, raw, requestId);
}

OrderResult notApplied(const QString &platform, const QString &state, const QVariantMap &order,
                       const QString &requestId)
{
    return OrderResult::fail(i18n(QStringLiteral("modify_not_applied_order_state"), {{QStringLiteral("state"), state}}),
                             platform, requestId,
                             QVariantMap{{QStringLiteral("outcomeReconciled"), true},
                                         {QStringLiteral("requestId"), requestId},
                                         {QStringLiteral("order"), order}});
}

OrderResult unknown(const QString &platform, const QString &requestId, const QString &reason)
{
    return OrderResult::fail(i18n(QStringLiteral("modify_sent_confirming")), platform,
                             OrderResult::outcomeUnknownCode(),
                             QVariantMap{{QStringLiteral("requestId"), requestId},
                                         {QStringLiteral("reason"), reason},
                                         {QStringLiteral("outcomeUnknown"), true}});
}

OrderResult fromRead(const QString &platform, const Read &read, double newPrice, const QString &requestId,
                     const QString &reason)
{
    const QString state = read.state.trimmed();
    if (!read.order || state.isEmpty())
        return unknown(platform, requestId, reason);
    if (read.open && read.price && samePrice(*read.price, newPrice))
        return applied(platform, {{QStringLiteral("result"), *read.order}, {QStringLiteral("requestId"), requestId}},
                       requestId);
    return notApplied(platform, state, *read.order, requestId);
}

bool samePrice(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace ChangeSettlement
