#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

// One change the order service applied (or one raw user-stream message), as
// the blueprint runtime hears it. The payload always carries "platform",
// "accountKey" and "marketType", and "mountId" when the order traces back to
// a strategy.
struct OrderServiceRuntimeEvent {
    OrderServiceRuntimeEventKind kind = OrderServiceRuntimeEventKind::rawUserWs;
    QString platform;
    QString accountKey;
    OrderMarketType marketType = OrderMarketType::futures;
    QVariantMap payload;
    qint64 eventTimeMs = 0;
};
