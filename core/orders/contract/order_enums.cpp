#include "core/orders/contract/order_enums.h"

QString enumName(OrderMarketType value)
{
    return value == OrderMarketType::spot ? QStringLiteral("spot") : QStringLiteral("futures");
}

QString enumName(OrderSide value)
{
    return value == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell");
}

QString enumName(OrderTypeKind value)
{
    switch (value) {
    case OrderTypeKind::market:
        return QStringLiteral("market");
    case OrderTypeKind::limit:
        return QStringLiteral("limit");
    case OrderTypeKind::marketStopLoss:
        return QStringLiteral("marketStopLoss");
    case OrderTypeKind::limitStopLoss:
        return QStringLiteral("limitStopLoss");
    }
    return {};
}

QString enumName(OrderQuantityUnit value)
{
    return value == OrderQuantityUnit::base ? QStringLiteral("base") : QStringLiteral("quote");
}

QString enumName(OrderServiceRuntimeEventKind value)
{
    switch (value) {
    case OrderServiceRuntimeEventKind::rawUserWs:
        return QStringLiteral("rawUserWs");
    case OrderServiceRuntimeEventKind::orderUpdate:
        return QStringLiteral("orderUpdate");
    case OrderServiceRuntimeEventKind::orderRemoved:
        return QStringLiteral("orderRemoved");
    case OrderServiceRuntimeEventKind::orderSnapshot:
        return QStringLiteral("orderSnapshot");
    case OrderServiceRuntimeEventKind::tradeUpdate:
        return QStringLiteral("tradeUpdate");
    case OrderServiceRuntimeEventKind::positionUpdate:
        return QStringLiteral("positionUpdate");
    }
    return {};
}

QString enumText(OrderMarketType value)
{
    return QStringLiteral("OrderMarketType.") + enumName(value);
}

QString enumText(OrderSide value)
{
    return QStringLiteral("OrderSide.") + enumName(value);
}

QString enumText(OrderTypeKind value)
{
    return QStringLiteral("OrderTypeKind.") + enumName(value);
}

QString enumText(OrderQuantityUnit value)
{
    return QStringLiteral("OrderQuantityUnit.") + enumName(value);
}

QString enumText(OrderServiceRuntimeEventKind value)
{
    return QStringLiteral("OrderServiceRuntimeEventKind.") + enumName(value);
}

OrderMarketType marketOf(OrderListKind list)
{
    switch (list) {
    case OrderListKind::spotOpenOrders:
    case OrderListKind::spotOrderHistory:
    case OrderListKind::spotTradeHistory:
        return OrderMarketType::spot;
    default:
        return OrderMarketType::futures;
    }
}

bool isOpenOrderList(OrderListKind list)
{
    return list == OrderListKind::spotOpenOrders || list == OrderListKind::futuresOpenOrders;
}
