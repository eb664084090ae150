#include "core/orders/service/futures_quantity_check.h"

#include <QStringList>

QString enumName(FuturesQuantityValidationErrorKind kind)
{
    switch (kind) {
    case FuturesQuantityValidationErrorKind::quantityPrecisionInvalid:
        return QStringLiteral("quantityPrecisionInvalid");
    case FuturesQuantityValidationErrorKind::quantityBelowMinBase:
        return QStringLiteral("quantityBelowMinBase");
    case FuturesQuantityValidationErrorKind::contractSizeUnavailable:
        return QStringLiteral("contractSizeUnavailable");
    case FuturesQuantityValidationErrorKind::cannotFormValidContracts:
        return QStringLiteral("cannotFormValidContracts");
    case FuturesQuantityValidationErrorKind::lessThanOneContractApprox:
        return QStringLiteral("lessThanOneContractApprox");
    case FuturesQuantityValidationErrorKind::okxMinContract:
        return QStringLiteral("okxMinContract");
    }
    return {};
}

bool looksLikeFuturesQuantityInvalidMessage(const QString &message)
{
    static const QStringList fragments{
        QStringLiteral("qty invalid"),
        QStringLiteral("quantity invalid"),
        QStringLiteral("orderqty will be truncated to zero"),
        QStringLiteral("truncated to zero"),
        QStringLiteral("quantity precision"),
        QStringLiteral("volume decimal too long"),
        QStringLiteral("parameter sz"),
        QStringLiteral("sz error"),
        QStringLiteral("size error"),
        QStringLiteral("size invalid"),
        QStringLiteral("qty error"),
    };
    const QString normalized = message.trimmed().toLower();
    if (normalized.isEmpty())
        return false;
    for (const QString &fragment : fragments)
        if (normalized.contains(fragment))
            return true;
    return false;
}
