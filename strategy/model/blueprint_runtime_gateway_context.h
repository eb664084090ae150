#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>

// The trading context of one tick, resolved by the trading gateway from the
// document metadata and the runtime state.
struct BlueprintRuntimeGatewayContext {
    QString runtimeMode;
    QString accountKey;
    // Exchange name, upper case.
    QString platform;
    OrderMarketType marketType = OrderMarketType::futures;
    QString contractMode;
    // Normalised timeframe text.
    QString interval = QStringLiteral("1m");
    double leverage = 1.0;
    QString mountId;

    friend bool operator==(const BlueprintRuntimeGatewayContext &, const BlueprintRuntimeGatewayContext &) = default;
};
