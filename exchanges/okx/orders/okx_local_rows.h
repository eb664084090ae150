#pragma once

#include "core/orders/contract/order_request.h"

#include <QString>
#include <QVariantMap>

// Rows an accepted OKX order puts into the order service's lists at once, so
// the chart and the lists show it before the next refresh replaces it with
// what OKX reports.

// The spot open-order row of an accepted spot order or algo order (keys of the
// spot order list plus "tp", "sl", "updateTime" and the local marks
// "__localOptimisticSubmit"/"__localOptimisticSubmitAt"). Empty when the reply
// names no order.
QVariantMap buildOkxSpotOptimisticOpenOrder(const QString &accountKey, const OrderRequest &request,
                                            const QVariantMap &reply);

// The swap open-order row of an accepted conditional take-profit/stop-loss
// order (type "CONDITIONAL", status "LIVE"); empty without a trigger price.
// `takeProfit` says which leg the trigger price is; `tradeMode` is the order's tdMode.
QVariantMap buildOkxSwapTpSlRow(const QString &accountKey, const OrderRequest &request, const QVariantMap &reply,
                                bool takeProfit, const QString &tradeMode);

// "group:Ab-1" gives "Ab1": letters and digits of a client id, its last 32.
QString okxSpotOptimisticGroupKey(const QString &clientId);
