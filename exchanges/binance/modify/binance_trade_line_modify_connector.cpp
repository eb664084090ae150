#include "exchanges/binance/modify/binance_trade_line_modify_connector.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_spot_cancels.h"
#include "framework/async.h"
#include "framework/service_locator.h"

namespace {

const QString kBinance = QStringLiteral("Binance");

template <class Adapter>
std::shared_ptr<Adapter> binanceAdapter(OrderMarketType market)
{
    return std::dynamic_pointer_cast<Adapter>(OrderService::to().adapterOf(kBinance, market));
}

} // namespace

QCoro::Task<OrderResult> BinanceTradeLineConnector::submitOrderByAccountKey(QString accountKey, OrderRequest request)
{
    co_return co_await OrderService::to().submitOrderByAccountKey(std::move(accountKey), std::move(request));
}

QCoro::Task<OrderResult> BinanceTradeLineConnector::cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row)
{
    co_return co_await OrderService::to().cancelFuturesOrderByAccountKey(std::move(accountKey), std::move(row));
}

QCoro::Task<QVariantMap> BinanceTradeLineConnector::cancelSpotOrderList(OrderAccount account, QString symbol,
                                                                        std::optional<QString> orderListId,
                                                                        std::optional<QString> listClientOrderId)
{
    BinanceService *binance = ServiceLocator::instance().find<BinanceService>();
    if (!binance) {
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("platform_cancel_failed"),
                                                               {{QStringLiteral("platform"), kBinance}})}};
    }
    co_return co_await BinanceSpotCancels::cancelOrderList(*binance, account.apiKey, account.apiSecret, symbol,
                                                           orderListId, listClientOrderId);
}

QCoro::Task<OrderResult> BinanceTradeLineConnector::modifyFuturesLimitOrderByWs(
    OrderAccount account, BinanceFuturesAdapter::LimitChange change)
{
    const std::shared_ptr<BinanceFuturesAdapter> adapter = binanceAdapter<BinanceFuturesAdapter>(
        OrderMarketType::futures);
    if (!adapter) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_futures_adapter_unavailable"),
                                         {{QStringLiteral("platform"), kBinance}}),
                                    kBinance, QStringLiteral("binance-futures-adapter-missing"));
    }
    co_return co_await adapter->modifyFuturesLimitOrderByWs(std::move(account), std::move(change));
}

QCoro::Task<OrderResult> BinanceTradeLineConnector::cancelReplaceSpotLimitOrderByWs(OrderAccount account,
                                                                                    BinanceSpotAdapter::LimitMove move)
{
    const std::shared_ptr<BinanceSpotAdapter> adapter = binanceAdapter<BinanceSpotAdapter>(OrderMarketType::spot);
    if (!adapter) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_spot_adapter_unavailable"),
                                         {{QStringLiteral("platform"), kBinance}}),
                                    kBinance, QStringLiteral("binance-spot-adapter-missing"));
    }
    co_return co_await adapter->cancelReplaceSpotLimitOrderByWs(std::move(account), std::move(move));
}

void BinanceTradeLineConnector::refreshOpenOrders(QString accountKey, QVariantMap account, bool futures)
{
    OrderService &service = OrderService::to();
    if (futures) {
        service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey, true);
        return;
    }
    OrderService::RefreshOptions options;
    options.allowEmptyOpenOrders = true;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;
    runDetached(
        service.refresher().refreshOrdersForAccount(service.toOrderAccount(accountKey, account), false, options));
}

BinanceTradeLineConnector &BinanceTradeLineConnector::registered()
{
    if (BinanceTradeLineConnector *connector = ServiceLocator::instance().find<BinanceTradeLineConnector>())
        return *connector;
    static BinanceTradeLineConnector base;
    return base;
}
