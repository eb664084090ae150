#pragma once

#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class TradePlatformService;

// The Bybit connector's position take-profit/stop-loss operations that the
// order service calls: one signed "/v5/position/trading-stop" request that
// sets both sides of a position, and the direction check that runs before it.
// The Bybit connector registers its implementation in the service locator;
// without one no Bybit position can be changed.
class BybitPositionTpSlOperations : public Locatable<BybitPositionTpSlOperations> {
public:
    virtual ~BybitPositionTpSlOperations() = default;

    // With the Bybit exchange service: the trading-stop request ("success",
    // "message", "retCode" and the reply's result); with any other service
    // {"success": false, "message": "Bybit 服务类型不匹配"}.
    virtual QCoro::Task<QVariantMap> updateFuturesPositionTpSlByContext(QVariantMap apiAccount,
                                                                        std::optional<QString> category,
                                                                        std::optional<QString> positionSide,
                                                                        TradePlatformService &service,
                                                                        std::optional<double> stopLoss, QString symbol,
                                                                        std::optional<double> takeProfit) = 0;
    // None when the prices lie on the right side of the position's
    // reference price, else the text telling the user which one does not.
    virtual std::optional<QString> validateFuturesPositionTpSl(const QVariantMap &position,
                                                               std::optional<double> stopLoss,
                                                               std::optional<double> takeProfit) const = 0;
};
