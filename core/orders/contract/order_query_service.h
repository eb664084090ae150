#pragma once

#include "core/orders/contract/api_credentials.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The order and position queries of one account that an exchange service
// answers (one of the three sides of TradePlatformService). Rows are order
// rows as the exchange reports them, untagged; a failed query throws, and an
// HTTP error status surfaces through the HTTP client. The defaults throw
// AppError naming the operation.
class OrderQueryService {
public:
    virtual ~OrderQueryService() = default;

    virtual QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials);
    // The most a spot order of `instId` may buy or sell now; none where the
    // exchange does not say (the default).
    virtual QCoro::Task<std::optional<double>> fetchSpotMaxAvailSize(ApiCredentials credentials, QString instId,
                                                                     bool buy);
    // The leverage the account has set for the futures `symbol` (as the order
    // window spells it, "BTCUSDT", with its margin `mode`: "USDT", "USDC" or
    // "COIN"), read from the exchange's own setting so it is known before any
    // position is open; none where the exchange does not say (the default) or
    // the read fails.
    virtual QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                          QString mode);

    // The exchange's display name, equal to its "name" in the platform table.
    virtual QString displayName() const = 0;

protected:
    // The failure of an operation this service does not implement.
    [[noreturn]] void unsupported(const char *operation) const;
};
