#include "exchanges/okx/modify/okx_trade_line_modify_connector.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/contract/trade_platform_router.h"
#include "exchanges/okx/orders/okx_amendments.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"

#include <variant>

namespace {

// The exchange service the account's platform names; a failure map when none does.
std::variant<TradePlatformService *, QVariantMap> serviceOf(const QVariantMap &account)
{
    try {
        return &TradePlatformRouter::getService(RowReaders::trimmed(account.value(QStringLiteral("platform"))));
    } catch (...) {
        return QVariantMap{{QStringLiteral("success"), false},
                           {QStringLiteral("message"), UnhandledErrors::describe(std::current_exception())}};
    }
}

} // namespace

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendFuturesAlgoOrder(QVariantMap account,
                                                                      std::optional<QString> algoId,
                                                                      std::optional<QString> clientAlgoId,
                                                                      std::optional<double> stopLoss, QString symbol,
                                                                      std::optional<double> takeProfit)
{
    const auto service = serviceOf(account);
    if (const QVariantMap *failure = std::get_if<QVariantMap>(&service))
        co_return *failure;
    co_return co_await amendOkxFuturesAlgoOrderByContext(std::move(account), std::move(algoId), std::move(clientAlgoId),
                                                         *std::get<TradePlatformService *>(service), stopLoss,
                                                         std::move(symbol), takeProfit);
}

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendFuturesAttachedTpSl(
    QVariantMap account, std::optional<QString> clientOrderId, QVariantMap row, std::optional<QString> orderId,
    std::optional<double> stopLoss, QString symbol, std::optional<double> takeProfit)
{
    const auto service = serviceOf(account);
    if (const QVariantMap *failure = std::get_if<QVariantMap>(&service))
        co_return *failure;
    co_return co_await amendOkxFuturesAttachedTpSlOrderByContext(std::move(account), std::move(clientOrderId),
                                                                 std::move(row), std::move(orderId),
                                                                 *std::get<TradePlatformService *>(service), stopLoss,
                                                                 std::move(symbol), takeProfit);
}

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendSpotAttachedTpSl(
    OrderAccount account, std::optional<QString> clientOrderId, QVariantMap row, std::optional<QString> orderId,
    std::optional<double> stopLoss, QString symbol, std::optional<double> takeProfit, std::optional<double> newPrice)
{
    co_return co_await amendOkxSpotAttachedTpSlOrder(std::move(account), std::move(clientOrderId), std::move(row),
                                                     std::move(orderId), stopLoss, std::move(symbol), takeProfit,
                                                     newPrice);
}

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendSpotAlgoTpSl(OrderAccount account, std::optional<QString> algoId,
                                                                  std::optional<QString> clientAlgoId, QVariantMap row,
                                                                  std::optional<double> stopLoss, QString symbol,
                                                                  std::optional<double> takeProfit)
{
    co_return co_await amendOkxSpotAlgoTpSlOrder(std::move(account), std::move(algoId), std::move(clientAlgoId),
                                                 std::move(row), stopLoss, std::move(symbol), takeProfit);
}

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendFuturesLimit(QString accountKey, QString clientOrderId,
                                                                  QString orderId, QString symbol, double newPrice)
{
    co_return co_await amendOkxFuturesLimitOrder(std::move(accountKey), std::move(clientOrderId), std::move(orderId),
                                                 std::move(symbol), newPrice);
}

QCoro::Task<QVariantMap> OkxTradeLineConnector::amendSpotLimit(OrderAccount account, QString clientOrderId,
                                                               QString orderId, double newPrice, QString symbol)
{
    co_return co_await amendOkxSpotLimitOrder(std::move(account), std::move(clientOrderId), std::move(orderId),
                                              newPrice, std::move(symbol));
}

OkxTradeLineConnector &OkxTradeLineConnector::registered()
{
    if (OkxTradeLineConnector *connector = ServiceLocator::instance().find<OkxTradeLineConnector>())
        return *connector;
    static OkxTradeLineConnector base;
    return base;
}
