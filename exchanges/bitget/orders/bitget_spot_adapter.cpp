#include "exchanges/bitget/orders/bitget_spot_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "framework/debug_printer.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kPlaceOrderPath = QStringLiteral("/api/v2/spot/trade/place-order");
const QString kPlanOrderPath = QStringLiteral("/api/v2/spot/trade/place-plan-order");
QString sizeInvalid()
{
    return QStringLiteral("Exception: ") + i18n(QStringLiteral("bitget_spot_size_invalid"));
}
constexpr int kMaxScale = 16;

bool isLimit(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
}

bool isMarket(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::market || request.type() == OrderTypeKind::marketStopLoss;
}

QString forceOf(const OrderRequest &request)
{
    const QString tif = request.timeInForce().value_or(QString()).trimmed().toLower();
    if (tif == QLatin1String("ioc") || tif == QLatin1String("fok") || tif == QLatin1String("post_only"))
        return tif;
    return QStringLiteral("gtc");
}

QString triggerTypeOf(const OrderRequest &request)
{
    const QString type = RowReaders::trimmed(request.extra().value(QStringLiteral("triggerPriceType"))).toLower();
    return type == QLatin1String("mark") || type == QLatin1String("mark_price") ? QStringLiteral("mark_price")
                                                                                : QStringLiteral("fill_price");
}

double quoteAmountOf(const OrderRequest &request)
{
    if (!RowReaders::flag(request.extra(), QStringLiteral("normalizedFromQuote")))
        return 0;
    return RowReaders::toDouble(RowReaders::firstPresent(request.extra(), {QStringLiteral("normalizedOriginalQuantity"),
                                                                           QStringLiteral("inputQuantity")}));
}

QString replyMessage(const BitgetOrderRest::Outcome &outcome)
{
    return RowReaders::text(
        RowReaders::firstPresent(outcome.reply, {QStringLiteral("msg"), QStringLiteral("message")}));
}

// Bitget's refusal of a size with too many decimals.
bool isSizeScaleRefusal(const BitgetOrderRest::Outcome &outcome)
{
    if (outcome.kind != BitgetOrderRest::Outcome::Kind::answered || outcome.code() != QLatin1String("40808"))
        return false;
    const QString message = replyMessage(outcome).toLower();
    return message.contains(QLatin1String("checkbdscale")) || message.contains(QLatin1String("checkscale="))
           || message.contains(QLatin1String("parameter verification exception"))
           || message.contains(QLatin1String("precision"));
}

// The scales the ladder tries: the one Bitget names, the symbol's size and
// quote places, then 8, 6, 4, 3, 2, 1, 0; each once, 0 to 16.
QList<int> ladderScales(const BitgetOrderRest::Outcome &outcome, const std::optional<BitgetSymbolMeta> &meta)
{
    QList<std::optional<int>> candidates;
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("checkscale=(\\d+)"),
                                                             QRegularExpression::CaseInsensitiveOption)
                                              .match(replyMessage(outcome));
    if (named.hasMatch()) {
        bool ok = false;
        const int scale = named.captured(1).toInt(&ok);
        candidates << (ok ? std::optional<int>(scale) : std::nullopt);
    }
    if (meta)
        candidates << meta->sizePlaces << meta->quotePlaces;
    for (int scale : {8, 6, 4, 3, 2, 1, 0})
        candidates << scale;
    QList<int> scales;
    for (const std::optional<int> &scale : candidates)
        if (scale && *scale >= 0 && *scale <= kMaxScale && !scales.contains(*scale))
            scales << *scale;
    return scales;
}

// A limit price Bitget refuses as outside its band: sent once as a trigger order.
bool rejectsLimitPrice(const BitgetOrderRest::Outcome &outcome, const OrderRequest &request)
{
    if (outcome.kind != BitgetOrderRest::Outcome::Kind::answered || outcome.accepted())
        return false;
    if (request.isFutures() || request.type() != OrderTypeKind::limit || BitgetSpotAdapter::isTriggerOrder(request)
        || !(request.price().value_or(0) > 0))
        return false;
    const QString message = replyMessage(outcome).toLower();
    return outcome.code() == QLatin1String("41118") || outcome.code() == QLatin1String("41119")
           || message.contains(QLatin1String("cannot be higher")) || message.contains(QLatin1String("cannot be lower"));
}

OrderRequest asTriggerOrder(const OrderRequest &request)
{
    QVariantMap extra = request.extra();
    extra.insert(QStringLiteral("spotLimitAsTrigger"), true);
    if (RowReaders::isBlank(extra.value(QStringLiteral("triggerPriceType"))))
        extra.insert(QStringLiteral("triggerPriceType"), QStringLiteral("latest"));
    OrderRequest::Changes changes;
    changes.extra = extra;
    if (!request.triggerPrice())
        changes.triggerPrice = request.price();
    return request.copyWith(changes);
}

} // namespace

QString BitgetSpotAdapter::platform() const
{
    return BitGetService::platformName();
}

bool BitgetSpotAdapter::isTriggerOrder(const OrderRequest &request)
{
    if (request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss)
        return true;
    return RowReaders::flag(request.extra(), QStringLiteral("spotLimitAsTrigger"))
           || request.triggerPrice().value_or(0) > 0;
}

bool BitgetSpotAdapter::isQuoteSized(const OrderRequest &request)
{
    if (!isMarket(request) || request.side() != OrderSide::buy)
        return false;
    return quoteAmountOf(request) > 0 || request.quantityUnit() == OrderQuantityUnit::quote
           || request.referencePrice().value_or(0) > 0;
}

double BitgetSpotAdapter::sizeToSend(const OrderRequest &request)
{
    const double quantity = std::abs(request.quantity());
    if (!isQuoteSized(request))
        return quantity;
    if (const double quote = quoteAmountOf(request); quote > 0)
        return quote;
    if (request.quantityUnit() == OrderQuantityUnit::quote)
        return quantity;
    return quantity * *request.referencePrice();
}

BitgetSpotAdapter::Placement BitgetSpotAdapter::buildPlacement(const OrderRequest &request,
                                                               const std::optional<BitgetSymbolMeta> &meta,
                                                               const QString &clientOid,
                                                               std::optional<int> forceSizeScale)
{
    using namespace BitgetQuantize;
    const bool quoteSized = isQuoteSized(request);
    const double size = spotSize(meta, quoteSized, sizeToSend(request), forceSizeScale);
    const double takeProfit = price(meta,
                                    RowReaders::toDouble(request.extra().value(QStringLiteral("tp_trigger_price"))));
    const double stopLoss = price(meta,
                                  RowReaders::toDouble(request.extra().value(QStringLiteral("sl_trigger_price"))));
    const QString symbol = request.symbol().trimmed().toUpper();
    const QString side = BitgetFuturesAdapter::sideText(request.side());
    const QString orderType = isLimit(request) ? QStringLiteral("limit") : QStringLiteral("market");

    if (!isTriggerOrder(request)) {
        if (!(size > 0))
            return {kPlaceOrderPath, {}, sizeInvalid()};
        QVariantMap body{{QStringLiteral("symbol"), symbol},          {QStringLiteral("side"), side},
                         {QStringLiteral("orderType"), orderType},    {QStringLiteral("size"), format(size)},
                         {QStringLiteral("force"), forceOf(request)}, {QStringLiteral("clientOid"), clientOid}};
        if (isLimit(request)) {
            if (!(request.price().value_or(0) > 0))
                return {kPlaceOrderPath,
                        {},
                        QStringLiteral("Exception: ")
                            + i18n(QStringLiteral("platform_spot_limit_order_missing_price"),
                                   {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
            const double limitPrice = price(meta, *request.price());
            if (!(limitPrice > 0))
                return {kPlaceOrderPath,
                        {},
                        QStringLiteral("Exception: ")
                            + i18n(QStringLiteral("platform_spot_limit_price_precision_invalid"),
                                   {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
            body.insert(QStringLiteral("price"), format(limitPrice));
        }
        if (takeProfit > 0)
            body.insert(QStringLiteral("presetTakeProfitPrice"), format(takeProfit));
        if (stopLoss > 0)
            body.insert(QStringLiteral("presetStopLossPrice"), format(stopLoss));
        return {kPlaceOrderPath, BitgetOrderRest::compactJson(body), {}};
    }

    if (!(request.triggerPrice().value_or(0) > 0))
        return {kPlanOrderPath,
                {},
                QStringLiteral("Exception: ")
                    + i18n(QStringLiteral("platform_spot_tpsl_order_missing_trigger"),
                           {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
    const double trigger = price(meta, *request.triggerPrice());
    if (!(trigger > 0))
        return {kPlanOrderPath,
                {},
                QStringLiteral("Exception: ")
                    + i18n(QStringLiteral("platform_spot_tpsl_trigger_precision_invalid"),
                           {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
    if (!(size > 0))
        return {kPlanOrderPath, {}, sizeInvalid()};
    const QString triggerType = triggerTypeOf(request);
    QVariantMap body{{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("side"), side},
                     {QStringLiteral("triggerPrice"), format(trigger)},
                     {QStringLiteral("orderType"), orderType},
                     {QStringLiteral("size"), format(size)},
                     {QStringLiteral("planType"), quoteSized ? QStringLiteral("total") : QStringLiteral("amount")},
                     {QStringLiteral("triggerType"), triggerType},
                     {QStringLiteral("clientOid"), clientOid}};
    if (isLimit(request)) {
        if (!(request.price().value_or(0) > 0))
            return {kPlanOrderPath,
                    {},
                    QStringLiteral("Exception: ")
                        + i18n(QStringLiteral("platform_spot_limit_tpsl_missing_price"),
                               {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
        const double executePrice = price(meta, *request.price());
        if (!(executePrice > 0))
            return {kPlanOrderPath,
                    {},
                    QStringLiteral("Exception: ")
                        + i18n(QStringLiteral("platform_spot_limit_tpsl_price_precision_invalid"),
                               {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
        body.insert(QStringLiteral("executePrice"), format(executePrice));
    }
    if (takeProfit > 0) {
        body.insert(QStringLiteral("presetTakeProfitPrice"), format(takeProfit));
        body.insert(QStringLiteral("stopSurplusTriggerPrice"), format(takeProfit));
        body.insert(QStringLiteral("stopSurplusTriggerType"), triggerType);
        body.insert(QStringLiteral("presetStopSurplusPrice"), format(takeProfit));
    }
    if (stopLoss > 0) {
        body.insert(QStringLiteral("stopLossTriggerPrice"), format(stopLoss));
        body.insert(QStringLiteral("stopLossTriggerType"), triggerType);
        body.insert(QStringLiteral("presetStopLossPrice"), format(stopLoss));
    }
    return {kPlanOrderPath, BitgetOrderRest::compactJson(body), {}};
}

BitgetOrderRest::Lookup BitgetSpotAdapter::lookupOf(const OrderRequest &)
{
    return {QStringLiteral("/api/v2/spot/trade/orderInfo"), {}};
}

QCoro::Task<OrderResult> BitgetSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = BitgetOrderRest::newRequestId();
    if (request.isFutures())
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_spot_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), QStringLiteral("unsupported-market"));
    if (std::optional<OrderResult> missing = BitgetOrderRest::missingPassphrase(account, requestId))
        co_return *missing;
    const QString clientOid = BitgetOrderRest::clientOidOf(request, requestId);
    const std::optional<BitgetSymbolMeta> meta = m_meta.resolve(request);
    const Placement first = buildPlacement(request, meta, clientOid);
    if (!first.error.isEmpty())
        co_return OrderResult::fail(first.error, platform(), QStringLiteral("spot-order-invalid"));

    auto posting = BitgetOrderRest::post(account, first.path, first.body);
    BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    OrderRequest placed = request;

    // The scale ladder: each step only after a definite size-scale refusal.
    if (isSizeScaleRefusal(outcome)) {
        QList<QByteArray> refused{first.body};
        for (int scale : ladderScales(outcome, meta)) {
            const Placement cut = buildPlacement(request, meta, clientOid, scale);
            if (!cut.error.isEmpty() || refused.contains(cut.body))
                continue;
            debugPrint(QStringLiteral("[Bitget][Spot] size scale refused, re-post with scale %1 clientOid=%2")
                           .arg(scale)
                           .arg(clientOid));
            auto reposting = BitgetOrderRest::post(account, cut.path, cut.body);
            outcome = co_await std::move(reposting);
            refused << cut.body;
            if (!isSizeScaleRefusal(outcome))
                break;
        }
    }
    // A limit price outside Bitget's band: once as a trigger order at that price.
    if (rejectsLimitPrice(outcome, request)) {
        placed = asTriggerOrder(request);
        const Placement trigger = buildPlacement(placed, meta, clientOid);
        if (trigger.error.isEmpty()) {
            debugPrint(QStringLiteral("[Bitget][Spot] limit price refused (%1), re-post as trigger order clientOid=%2")
                           .arg(outcome.code(), clientOid));
            auto reposting = BitgetOrderRest::post(account, trigger.path, trigger.body);
            outcome = co_await std::move(reposting);
        }
    }
    if (outcome.accepted())
        handleSubmitSuccess(account, outcome.reply, placed, meta);
    auto settling = BitgetOrderRest::settlePlacement(account, outcome, requestId, clientOid, request.symbol(),
                                                     lookupOf(request));
    co_return co_await std::move(settling);
}

QCoro::Task<> BitgetSpotAdapter::preloadOrderContext(OrderAccount, std::optional<double>, OrderMarketType market,
                                                     QString symbol)
{
    if (market == OrderMarketType::spot)
        m_meta.preload(symbol);
    co_return;
}

QCoro::Task<QVariantMap> BitgetSpotAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                 TradePlatformService &)
{
    const auto failure = [](const QString &message) {
        return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    };
    if (account.apiPassphrase.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_api_passphrase")));
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    const QString clientOid = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"),
                                                                  QStringLiteral("clientOid")});
    if (symbol.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_trading_pair")));
    if (orderId.isEmpty() && clientOid.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_order_identifier")));
    const QString planType = RowReaders::trimmed(row.value(QStringLiteral("planType"))).toLower();
    const bool plan = RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
                      || !RowReaders::isBlank(row.value(QStringLiteral("algoId"))) || !planType.isEmpty()
                      || RowReaders::toDouble(RowReaders::firstPresent(row, {QStringLiteral("triggerPrice"),
                                                                             QStringLiteral("stopPrice")}))
                             > 0;

    QVariantMap body{{QStringLiteral("symbol"), symbol}};
    if (!orderId.isEmpty())
        body.insert(QStringLiteral("orderId"), orderId);
    else
        body.insert(QStringLiteral("clientOid"), clientOid);
    if (plan && !planType.isEmpty())
        body.insert(QStringLiteral("planType"), planType);
    const QString path = plan ? QStringLiteral("/api/v2/spot/trade/cancel-plan-order")
                              : QStringLiteral("/api/v2/spot/trade/cancel-order");
    auto posting = BitgetOrderRest::post(account, path, body);
    const BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    if (plan)
        co_return BitgetOrderRest::cancelReply(outcome); // a plan order is not read by id: the lists settle it
    QMap<QString, QString> query;
    if (!orderId.isEmpty())
        query.insert(QStringLiteral("orderId"), orderId);
    else
        query.insert(QStringLiteral("clientOid"), clientOid);
    auto settling = BitgetOrderRest::settleCancel(account, outcome,
                                                  {QStringLiteral("/api/v2/spot/trade/orderInfo"), query});
    co_return co_await std::move(settling);
}
