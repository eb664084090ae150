#include "common/services/bitget/order/spot_adapter.h"

#include "common/i18n/translation.h"
#include "common/services/bitget/order/futures_adapter.h"
#include "common/services/bitget_service.h"
#include "common/utils/number_format_utils.h"
#include "common/utils/row_readers.h"

namespace {

bool isLimit(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
}

} // namespace

QString BitgetSpotAdapter::platform() const
{
    return BitGetService::platformName();
}

QString BitgetSpotAdapter::orderPath(const OrderRequest &request)
{
    return request.triggerPrice() ? QStringLiteral("/api/v2/spot/trade/place-plan-order")
                                  : QStringLiteral("/api/v2/spot/trade/place-order");
}

QVariantMap BitgetSpotAdapter::buildOrderBody(const OrderRequest &request, const QString &clientOid)
{
    const bool limit = isLimit(request);
    double size = request.quantity();
    // Bitget sizes a market buy in the quote coin.
    const bool quoteSized = !limit && request.side() == OrderSide::buy;
    if (quoteSized && request.quantityUnit() == OrderQuantityUnit::base && request.referencePrice().value_or(0) > 0)
        size *= *request.referencePrice();
    QVariantMap body{
        {QStringLiteral("symbol"), request.symbol().trimmed().toUpper()},
        {QStringLiteral("side"), BitgetFuturesAdapter::sideText(request.side())},
        {QStringLiteral("orderType"), limit ? QStringLiteral("limit") : QStringLiteral("market")},
        {QStringLiteral("size"), NumberFormatUtils::formatPlain(size)},
        {QStringLiteral("clientOid"), clientOid},
    };
    if (request.triggerPrice()) {
        body.insert(QStringLiteral("triggerPrice"), NumberFormatUtils::formatPlain(*request.triggerPrice()));
        body.insert(QStringLiteral("triggerType"), QStringLiteral("fill_price"));
        body.insert(QStringLiteral("planType"), quoteSized ? QStringLiteral("total") : QStringLiteral("amount"));
        if (limit && request.price())
            body.insert(QStringLiteral("executePrice"), NumberFormatUtils::formatPlain(*request.price()));
        return body;
    }
    if (limit) {
        body.insert(QStringLiteral("force"), QStringLiteral("gtc"));
        if (request.price())
            body.insert(QStringLiteral("price"), NumberFormatUtils::formatPlain(*request.price()));
    }
    return body;
}

BitgetOrderRest::Lookup BitgetSpotAdapter::lookupOf(const OrderRequest &)
{
    return {QStringLiteral("/api/v2/spot/trade/orderInfo"), {}};
}

QCoro::Task<OrderResult> BitgetSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = BitgetOrderRest::newRequestId();
    if (std::optional<OrderResult> missing = BitgetOrderRest::missingPassphrase(account, requestId))
        co_return *missing;
    const QString clientOid = BitgetOrderRest::clientOidOf(request, requestId);
    auto posting = BitgetOrderRest::post(account, orderPath(request), buildOrderBody(request, clientOid));
    const BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    auto settling = BitgetOrderRest::settlePlacement(account, outcome, requestId, clientOid, request.symbol(),
                                                     lookupOf(request));
    co_return co_await std::move(settling);
}

QCoro::Task<QVariantMap> BitgetSpotAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                 TradePlatformService &)
{
    if (account.apiPassphrase.isEmpty())
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("missing_api_passphrase"))}};
    QVariantMap body{{QStringLiteral("symbol"), RowReaders::upper(row.value(QStringLiteral("symbol")))}};
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (!orderId.isEmpty())
        body.insert(QStringLiteral("orderId"), orderId);
    else
        body.insert(QStringLiteral("clientOid"),
                    RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"), QStringLiteral("clientOid")}));
    auto posting = BitgetOrderRest::post(account, QStringLiteral("/api/v2/spot/trade/cancel-order"), body);
    co_return BitgetOrderRest::cancelReply(co_await std::move(posting));
}
