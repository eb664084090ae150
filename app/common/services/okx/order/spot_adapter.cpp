#include "common/services/okx/order/spot_adapter.h"

#include "common/framework/app_error.h"
#include "common/i18n/translation.h"
#include "common/services/config_service.h"
#include "common/services/okx/order/okx_order_format.h"
#include "common/utils/row_readers.h"

using namespace OkxOrderFormat;

namespace {

bool isStop(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss;
}

QString clientIdOf(const OrderRequest &request, const QString &requestId)
{
    const QString given = request.clientOrderId().value_or(QString()).trimmed();
    return normalizeClientOrderId(given.isEmpty() ? QStringLiteral("lm") + requestId : given);
}

QString numberOf(const OrderRequest &request, const char *formattedKey, double value)
{
    const QString formatted = RowReaders::trimmed(request.extra().value(QLatin1String(formattedKey)));
    return formatted.isEmpty() ? OkxJson::numberText(value) : formatted;
}

// A quote-sized market buy spends the stated quote amount.
bool isQuoteSizedBuy(const OrderRequest &request)
{
    return request.quantityUnit() == OrderQuantityUnit::quote && request.side() == OrderSide::buy
        && (request.type() == OrderTypeKind::market || request.type() == OrderTypeKind::marketStopLoss);
}

} // namespace

OkxJsonObject OkxSpotAdapter::buildOrderArgs(const OrderRequest &request, const QString &requestId)
{
    const bool stop = isStop(request);
    const bool limitPriced = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    if (limitPriced && !(request.price().value_or(0.0) > 0))
        throw AppError(QStringLiteral("Exception: ") + i18n(QStringLiteral("limit_order_missing_valid_price")));
    if (stop && !(request.triggerPrice().value_or(0.0) > 0))
        throw AppError(QStringLiteral("Exception: ") + i18n(QStringLiteral("tp_sl_order_missing_valid_trigger_price")));

    QString ordType = stop ? QStringLiteral("trigger") : limitPriced ? QStringLiteral("limit") : QStringLiteral("market");
    const QString timeInForce = request.timeInForce().value_or(QString()).trimmed().toLower();
    if (!stop && (timeInForce == QLatin1String("ioc") || timeInForce == QLatin1String("fok")))
        ordType = timeInForce;
    OkxJsonObject args{
        {QStringLiteral("instId"), request.symbol()},
        {QStringLiteral("tdMode"), QStringLiteral("cash")},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell")},
        {QStringLiteral("ordType"), ordType},
        {QStringLiteral("sz"), numberOf(request, "okxFormattedSz", request.quantity())},
    };
    if (isQuoteSizedBuy(request))
        args.add(QStringLiteral("tgtCcy"), QStringLiteral("quote_ccy"));
    const QString price = limitPriced ? numberOf(request, "okxFormattedPx", *request.price()) : QString();
    if (limitPriced && !stop)
        args.add(QStringLiteral("px"), price);
    if (stop) {
        const QString priceType = RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType"))).toLower();
        args.add(QStringLiteral("triggerPx"), numberOf(request, "okxFormattedTriggerPx", *request.triggerPrice()))
            .add(QStringLiteral("orderPx"), limitPriced ? price : QStringLiteral("-1"))
            .add(QStringLiteral("triggerPxType"),
                 priceType == QLatin1String("mark") || priceType == QLatin1String("index") ? priceType : QStringLiteral("last"));
    }
    if (const QString clientId = clientIdOf(request, requestId); !clientId.isEmpty())
        args.add(stop ? QStringLiteral("algoClOrdId") : QStringLiteral("clOrdId"), clientId);
    return args;
}

std::optional<QString> OkxSpotAdapter::applySymbolMeta(OrderRequest &request)
{
    const QVariant rowValue = request.extra().value(QStringLiteral("symbolMeta"));
    if (rowValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap row = rowValue.toMap();
    const QVariantMap rowExtra = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const auto number = [&](std::initializer_list<const char *> keys) {
        for (const QVariantMap *source : {&rowExtra, &row})
            for (const char *key : keys)
                if (!RowReaders::isMissing(source->value(QLatin1String(key))))
                    return RowReaders::toDouble(source->value(QLatin1String(key)));
        return 0.0;
    };
    const double tick = number({"tickSz", "tickSize"});
    const double lot = number({"lotSz", "qtyStep", "stepSize"});
    const double minimum = number({"minSz", "minQty"});
    const double minNotional = number({"minNotional", "min_notional"});

    QVariantMap extra = request.extra();
    OrderRequest::Changes changes;
    // A quote-sized buy states an amount of quote, which has no lot grid.
    const double quantity = isQuoteSizedBuy(request) ? request.quantity() : floorToStep(request.quantity(), lot);
    changes.quantity = quantity;
    extra.insert(QStringLiteral("okxFormattedSz"),
                 isQuoteSizedBuy(request) ? OkxJson::numberText(quantity) : formatByStep(quantity, lot));
    std::optional<double> price = request.price();
    if (tick > 0 && price.value_or(0.0) > 0) {
        price = floorToStep(*price, tick);
        changes.price = price;
        extra.insert(QStringLiteral("okxFormattedPx"), formatByStep(*price, tick));
    }
    if (tick > 0 && request.triggerPrice().value_or(0.0) > 0) {
        changes.triggerPrice = floorToStep(*request.triggerPrice(), tick);
        extra.insert(QStringLiteral("okxFormattedTriggerPx"), formatByStep(*request.triggerPrice(), tick));
    }
    changes.extra = extra;
    request = request.copyWith(changes);

    if (!isQuoteSizedBuy(request) && (!(quantity > 0) || quantity < minimum - lot * 1e-9))
        return QStringLiteral("数量过小，OKX 最小下单为 %1").arg(OkxJson::numberText(minimum));
    const double reference = price.value_or(request.referencePrice().value_or(request.triggerPrice().value_or(0.0)));
    const double notional = isQuoteSizedBuy(request) ? quantity : quantity * reference;
    if (minNotional > 0 && notional > 0 && notional < minNotional)
        return QStringLiteral("下单金额过小，OKX 最小下单金额为 %1").arg(OkxJson::numberText(minNotional));
    return std::nullopt;
}

QCoro::Task<OrderResult> OkxSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = newRequestId();
    if (request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_spot_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), requestId);
    }
    OrderRequest::Changes changes;
    changes.symbol = resolveInstId(request.symbol(), false);
    if (request.extra().value(QStringLiteral("symbolMeta")).typeId() != QMetaType::QVariantMap) {
        // No row from the caller: the instrument's rules from the symbol catalog.
        if (const std::optional<QVariantMap> row = catalogRow(*changes.symbol)) {
            QVariantMap extra = request.extra();
            extra.insert(QStringLiteral("symbolMeta"), *row);
            changes.extra = extra;
        }
    }
    request = request.copyWith(changes);
    if (const std::optional<QString> refusal = applySymbolMeta(request))
        co_return OrderResult::fail(*refusal, platform(), requestId);
    co_return co_await placeByRest(account, request, requestId, isStop(request), clientIdOf(request, requestId),
                                   [request, requestId] { return buildOrderArgs(request, requestId); });
}
