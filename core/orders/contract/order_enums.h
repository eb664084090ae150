#pragma once

#include <QString>

// The enumerations of the order model. Each value's name is its wire and log
// form; enumText() gives the qualified form ("OrderSide.buy").

enum class OrderMarketType { spot, futures };
enum class OrderSide { buy, sell };
enum class OrderTypeKind { market, limit, marketStopLoss, limitStopLoss };
enum class OrderQuantityUnit { base, quote };
enum class OrderServiceRuntimeEventKind {
    rawUserWs,
    orderUpdate,
    orderRemoved,
    orderSnapshot,
    tradeUpdate,
    positionUpdate
};

QString enumName(OrderMarketType value);
QString enumName(OrderSide value);
QString enumName(OrderTypeKind value);
QString enumName(OrderQuantityUnit value);
QString enumName(OrderServiceRuntimeEventKind value);

QString enumText(OrderMarketType value);
QString enumText(OrderSide value);
QString enumText(OrderTypeKind value);
QString enumText(OrderQuantityUnit value);
QString enumText(OrderServiceRuntimeEventKind value);

// The seven row lists of the order service, in their order.
enum class OrderListKind {
    spotOpenOrders,
    spotOrderHistory,
    spotTradeHistory,
    futuresPositions,
    futuresOpenOrders,
    futuresOrderHistory,
    futuresPositionHistory,
};

// Spot lists hold spot rows; the other four hold futures rows.
OrderMarketType marketOf(OrderListKind list);
bool isOpenOrderList(OrderListKind list);
