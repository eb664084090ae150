#include "core/exchange_kit/cancel_settlement.h"

#include "core/i18n/translation.h"

namespace CancelSettlement {

QVariantMap settled(bool cancelled, const QString &state, const QVariantMap &order, const QString &requestId)
{
    QVariantMap reply{{QStringLiteral("success"), cancelled},
                      {QStringLiteral("requestId"), requestId},
                      {QStringLiteral("outcomeReconciled"), true},
                      {QStringLiteral("order"), order}};
    if (!cancelled)
        reply.insert(QStringLiteral("message"),
                     i18n(QStringLiteral("cancel_not_applied_order_state"), {{QStringLiteral("state"), state}}));
    return reply;
}

QVariantMap unknown(const QString &requestId, const QString &reason)
{
    return {{QStringLiteral("success"), false},
            {QStringLiteral("message"), i18n(QStringLiteral("cancel_sent_confirming"))},
            {QStringLiteral("requestId"), requestId},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("outcomeUnknown"), true}};
}

QVariantMap fromRead(const Read &read, const QString &requestId, const QString &reason)
{
    if (!read.order || read.state.trimmed().isEmpty())
        return unknown(requestId, reason);
    return settled(read.cancelled, read.state.trimmed(), *read.order, requestId);
}

} // namespace CancelSettlement
