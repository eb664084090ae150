#include "exchanges/okx/orders/okx_spot_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/orders/okx_local_rows.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "framework/app_error.h"

#include <algorithm>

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
    return formatted.isEmpty() ? CompactJson::numberText(value) : formatted;
}

// A quote-sized market buy spends the stated quote amount.
bool isQuoteSizedBuy(const OrderRequest &request)
{
    return request.quantityUnit() == OrderQuantityUnit::quote && request.side() == OrderSide::buy
           && (request.type() == OrderTypeKind::market || request.type() == OrderTypeKind::marketStopLoss);
}

} // namespace

OkxSpotAdapter::AlgoKind OkxSpotAdapter::algoKindOf(const OrderRequest &request)
{
    const QString kind = RowReaders::upper(request.extra().value(QStringLiteral("okxOrderKind"))).trimmed();
    if (kind == QLatin1String("OCO"))
        return AlgoKind::oco;
    if (kind == QLatin1String("CONDITIONAL") || kind == QLatin1String("TPSL"))
        return AlgoKind::conditional;
    return AlgoKind::trigger;
}

std::pair<double, double> OkxSpotAdapter::orderedTpSl(const OrderRequest &request)
{
    const auto price = [&request](const char *first, const char *second) {
        return RowReaders::toDouble(
            RowReaders::firstPresent(request.extra(), {QLatin1String(first), QLatin1String(second)}));
    };
    const double tp = price("tp_trigger_price", "tpTriggerPx");
    const double sl = price("sl_trigger_price", "slTriggerPx");
    if (!(tp > 0) || !(sl > 0))
        return {tp, sl};
    const double high = std::max(tp, sl);
    const double low = std::min(tp, sl);
    const bool buy = request.side() == OrderSide::buy;
    // An oco or conditional order closes a holding: a sell takes profit above
    // and stops below. A plain or trigger order's attached legs close the
    // position it opens: a buy takes profit above.
    const bool closing = isStop(request) && algoKindOf(request) != AlgoKind::trigger;
    return closing == buy ? std::pair{low, high} : std::pair{high, low};
}

OrderedJsonObject OkxSpotAdapter::buildOrderArgs(const OrderRequest &request, const QString &requestId)
{
    const bool stop = isStop(request);
    const AlgoKind kind = stop ? algoKindOf(request) : AlgoKind::trigger;
    const bool limitPriced = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    if (limitPriced && !(request.price().value_or(0.0) > 0))
        throw AppError(QStringLiteral("Exception: ") + i18n(QStringLiteral("limit_order_missing_valid_price")));
    if (stop && !(request.triggerPrice().value_or(0.0) > 0))
        throw AppError(QStringLiteral("Exception: ") + i18n(QStringLiteral("tp_sl_order_missing_valid_trigger_price")));
    const auto [tp, sl] = orderedTpSl(request);
    if (stop && kind == AlgoKind::oco && (!(tp > 0) || !(sl > 0)))
        throw AppError(i18n(QStringLiteral("okx_oco_missing_tp_sl")));

    QString ordType = !stop                   ? (limitPriced ? QStringLiteral("limit") : QStringLiteral("market"))
                      : kind == AlgoKind::oco ? QStringLiteral("oco")
                      : kind == AlgoKind::conditional ? QStringLiteral("conditional")
                                                      : QStringLiteral("trigger");
    const QString timeInForce = request.timeInForce().value_or(QString()).trimmed().toLower();
    if (!stop && (timeInForce == QLatin1String("ioc") || timeInForce == QLatin1String("fok")))
        ordType = timeInForce;
    OrderedJsonObject args{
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

    const QString priceTypeText = RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType"))).toLower();
    const QString priceType = priceTypeText == QLatin1String("mark") || priceTypeText == QLatin1String("index")
                                  ? priceTypeText
                                  : QStringLiteral("last");
    const double tick = RowReaders::toDouble(request.extra().value(QStringLiteral("okxTickSz")));
    const auto stepped = [tick](double value) {
        return tick > 0 ? formatByStep(value, tick) : CompactJson::numberText(value);
    };
    // Legs that close what the order opens, on the order's own grid.
    QVariantList attached;
    if (tp > 0 || sl > 0) {
        OrderedJsonObject legs;
        if (tp > 0)
            legs.add(QStringLiteral("tpTriggerPx"), stepped(tp))
                .add(QStringLiteral("tpOrdPx"), QStringLiteral("-1"))
                .add(QStringLiteral("tpOrdKind"), QStringLiteral("condition"))
                .add(QStringLiteral("tpTriggerPxType"), priceType);
        if (sl > 0)
            legs.add(QStringLiteral("slTriggerPx"), stepped(sl))
                .add(QStringLiteral("slOrdPx"), QStringLiteral("-1"))
                .add(QStringLiteral("slTriggerPxType"), priceType);
        const QString base = request.clientOrderId().has_value() ? *request.clientOrderId() : requestId;
        if (const QString attachedId = normalizeClientOrderId(base + QStringLiteral("att")); !attachedId.isEmpty())
            legs.add(QStringLiteral("attachAlgoClOrdId"), attachedId);
        attached = {legs.toVariant()};
    }
    if (!stop && !attached.isEmpty())
        args.add(QStringLiteral("attachAlgoOrds"), attached);
    if (stop) {
        const QString orderPrice = limitPriced ? price : QStringLiteral("-1");
        const QString trigger = numberOf(request, "okxFormattedTriggerPx", *request.triggerPrice());
        const auto addLeg = [&](const QString &prefix, const QString &triggerText) {
            args.add(prefix + QStringLiteral("TriggerPx"), triggerText)
                .add(prefix + QStringLiteral("OrdPx"), orderPrice)
                .add(prefix + QStringLiteral("TriggerPxType"), priceType);
        };
        if (kind == AlgoKind::oco) {
            addLeg(QStringLiteral("tp"), stepped(tp));
            addLeg(QStringLiteral("sl"), stepped(sl));
        } else if (kind == AlgoKind::conditional) {
            const bool takeProfit = RowReaders::upper(request.extra().value(QStringLiteral("algoOrderType")))
                                        .contains(QLatin1String("TAKE_PROFIT"));
            addLeg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"), trigger);
        } else {
            args.add(QStringLiteral("triggerPx"), trigger)
                .add(QStringLiteral("orderPx"), orderPrice)
                .add(QStringLiteral("triggerPxType"), priceType);
            if (!attached.isEmpty())
                args.add(QStringLiteral("attachAlgoOrds"), attached);
        }
    }
    const QString algoClientId = RowReaders::trimmed(request.extra().value(QStringLiteral("clientAlgoId")));
    const QString clientId = stop && !algoClientId.isEmpty() ? normalizeClientOrderId(algoClientId)
                                                             : clientIdOf(request, requestId);
    if (!clientId.isEmpty())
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
                 isQuoteSizedBuy(request) ? CompactJson::numberText(quantity) : formatByStep(quantity, lot));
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
        return i18n(QStringLiteral("okx_spot_min_quantity"),
                    {{QStringLiteral("value"), CompactJson::numberText(minimum)}});
    const double reference = price.value_or(request.referencePrice().value_or(request.triggerPrice().value_or(0.0)));
    const double notional = isQuoteSizedBuy(request) ? quantity : quantity * reference;
    if (minNotional > 0 && notional > 0 && notional < minNotional)
        return i18n(QStringLiteral("okx_spot_min_notional"),
                    {{QStringLiteral("value"), CompactJson::numberText(minNotional)}});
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
                                   [request, requestId] {
                                       return CompactJson::orderedUtf8(buildOrderArgs(request, requestId));
                                   });
}

void OkxSpotAdapter::onPlaced(const OrderAccount &account, const OrderRequest &request, const QVariantMap &reply, bool)
{
    const QString accountKey = account.accountKey.trimmed();
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (accountKey.isEmpty() || !orders)
        return;
    const QVariantMap row = buildOkxSpotOptimisticOpenOrder(accountKey, request, reply);
    if (!row.isEmpty())
        orders->registerOptimisticSpotOpenOrderSubmit(accountKey, row);
}
