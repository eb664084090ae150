#pragma once

#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class TradePlatformService;

// The position take-profit/stop-loss operations of an exchange that sets
// both sides of a position in one request, and the direction check that runs
// before it.
// The exchange registers its implementation in the service locator (its
// registerExchange); without one no such position can be changed.
class PositionTpSlOperations : public Locatable<PositionTpSlOperations> {
public:
    virtual ~PositionTpSlOperations() = default;

    // With the implementing exchange's service: its request's outcome
    // ("success", "message" and what the reply adds); with any other service
    // "success" false and a message saying the service does not match.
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
