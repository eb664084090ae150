#include "exchanges/bybit/orders/bybit_position_tp_sl_operations.h"

#include "core/i18n/translation.h"
#include "core/orders/contract/order_account.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"

QCoro::Task<QVariantMap> BybitPositionTpSlService::updateFuturesPositionTpSlByContext(
    QVariantMap apiAccount, std::optional<QString> category, std::optional<QString> positionSide,
    TradePlatformService &service, std::optional<double> stopLoss, QString symbol, std::optional<double> takeProfit)
{
    auto *bybit = dynamic_cast<ByBitService *>(&service);
    if (!bybit)
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"),
                               i18n(QStringLiteral("platform_service_type_mismatch"),
                                    {{QStringLiteral("platform"), QStringLiteral("Bybit")}})}};
    const OrderAccount account = OrderAccount::fromAccountMap(apiAccount, QString());
    ByBitService::PositionTpSl levels;
    levels.symbol = symbol;
    levels.takeProfit = takeProfit;
    levels.stopLoss = stopLoss;
    levels.category = category.value_or(QString());
    levels.positionSide = positionSide.value_or(QString());
    auto updating = bybit->updateFuturesPositionTpSl(account.apiKey, account.apiSecret, levels);
    co_return co_await std::move(updating);
}

std::optional<QString> BybitPositionTpSlService::validateFuturesPositionTpSl(const QVariantMap &position,
                                                                             std::optional<double> stopLoss,
                                                                             std::optional<double> takeProfit) const
{
    return BybitFuturesAdapter::validatePositionTpSl(position, stopLoss, takeProfit);
}
