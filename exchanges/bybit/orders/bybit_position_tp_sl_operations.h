#pragma once

#include "exchanges/bybit/orders/bybit_position_tp_sl.h"

// Bybit's position take-profit/stop-loss as the order service asks for it:
// the direction check of the futures adapter and one signed
// "/v5/position/trading-stop" request with the account's credentials. With
// the Bybit service the outcome carries "success", "message", "retCode" and
// the reply's result; with any other service {"success": false, "message":
// "Bybit 服务类型不匹配"}.
class BybitPositionTpSlService final : public BybitPositionTpSlOperations {
public:
    QCoro::Task<QVariantMap> updateFuturesPositionTpSlByContext(QVariantMap apiAccount, std::optional<QString> category,
                                                                std::optional<QString> positionSide,
                                                                TradePlatformService &service,
                                                                std::optional<double> stopLoss, QString symbol,
                                                                std::optional<double> takeProfit) override;
    std::optional<QString> validateFuturesPositionTpSl(const QVariantMap &position, std::optional<double> stopLoss,
                                                       std::optional<double> takeProfit) const override;
};
