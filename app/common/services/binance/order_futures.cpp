#include "common/services/binance_service.h"

namespace {

// The trimmed text of an optional id; "" when absent.
QString idText(const std::optional<QString> &id)
{
    return id.value_or(QString()).trimmed();
}

} // namespace

QCoro::Task<QVariantMap> BinanceService::cancelFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                            std::optional<QString> orderId,
                                                            std::optional<QString> clientOrderId)
{
    QMap<QString, QString> params{{QStringLiteral("symbol"), symbol}};
    if (!idText(orderId).isEmpty())
        params.insert(QStringLiteral("orderId"), idText(orderId));
    else if (!idText(clientOrderId).isEmpty())
        params.insert(QStringLiteral("origClientOrderId"), idText(clientOrderId));
    if (params.size() == 1)
        co_return QVariantMap();
    auto call = signedDeleteMap(apiKey, apiSecret, futuresBaseKey(), QStringLiteral("/fapi/v1/order"), params);
    co_return co_await std::move(call);
}

QCoro::Task<QVariantMap> BinanceService::cancelFuturesAlgoOrder(std::optional<QString> algoId, SecretText apiKey,
                                                                SecretText apiSecret,
                                                                std::optional<QString> clientAlgoId, QString symbol)
{
    QMap<QString, QString> params;
    const auto addIfPresent = [&params](const QString &key, const QString &value) {
        if (!value.trimmed().isEmpty())
            params.insert(key, value.trimmed());
    };
    addIfPresent(QStringLiteral("algoId"), idText(algoId));
    addIfPresent(QStringLiteral("clientAlgoId"), idText(clientAlgoId));
    addIfPresent(QStringLiteral("symbol"), symbol);
    if (params.isEmpty())
        co_return QVariantMap();
    auto call = signedDeleteMap(apiKey, apiSecret, futuresBaseKey(), QStringLiteral("/fapi/v1/algoOrder"), params);
    co_return co_await std::move(call);
}

QCoro::Task<QVariantMap> BinanceService::queryFuturesOrderByClientId(SecretText apiKey, SecretText apiSecret,
                                                                     QString symbol, QString clientId,
                                                                     bool conditional)
{
    if (clientId.trimmed().isEmpty())
        co_return QVariantMap();
    const QMap<QString, QString> query =
        conditional ? QMap<QString, QString>{{QStringLiteral("clientAlgoId"), clientId.trimmed()}}
                    : QMap<QString, QString>{{QStringLiteral("symbol"), symbol.trimmed()},
                                             {QStringLiteral("origClientOrderId"), clientId.trimmed()}};
    const QString path = conditional ? QStringLiteral("/fapi/v1/algoOrder") : QStringLiteral("/fapi/v1/order");
    auto call = signedGetMap(apiKey, apiSecret, futuresBaseKey(), path, query);
    co_return co_await std::move(call);
}
