#include "exchanges/bitget/orders/bitget_futures_adapter.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kDetailPath = QStringLiteral("/api/v2/mix/order/detail");
const QString kPlaceOrderPath = QStringLiteral("/api/v2/mix/order/place-order");
const QString kPlanOrderPath = QStringLiteral("/api/v2/mix/order/place-plan-order");
const QString kTpslOrderPath = QStringLiteral("/api/v2/mix/order/place-tpsl-order");
const QString kClosePositionsPath = QStringLiteral("/api/v2/mix/order/close-positions");
constexpr const char *kOneWayCode = "40774";
QString sizeInvalid()
{
    return QStringLiteral("Exception: ") + i18n(QStringLiteral("bitget_futures_size_invalid"));
}

QString forceOf(const OrderRequest &request)
{
    const QString tif = request.timeInForce().value_or(QString()).trimmed().toLower();
    if (tif == QLatin1String("ioc") || tif == QLatin1String("fok"))
        return tif;
    if (tif == QLatin1String("gtx") || tif == QLatin1String("post_only"))
        return QStringLiteral("post_only");
    return QStringLiteral("gtc");
}

bool isLimit(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
}

double extraNumber(const OrderRequest &request, const QString &key)
{
    return RowReaders::toDouble(request.extra().value(key));
}

// The digits after "checkScale=" in a refusal's msg: the decimals Bitget takes.
std::optional<int> checkScaleOf(const BitgetOrderRest::Outcome &outcome)
{
    const QString message = RowReaders::text(
        RowReaders::firstPresent(outcome.reply, {QStringLiteral("msg"), QStringLiteral("message")}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("checkScale=(\\d+)")).match(message);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int scale = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(scale) : std::nullopt;
}

} // namespace

QString BitgetFuturesAdapter::platform() const
{
    return BitGetService::platformName();
}

QString BitgetFuturesAdapter::sideText(OrderSide side)
{
    return side == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell");
}

QString BitgetFuturesAdapter::marginCoinOf(const QString &productType, const QString &symbol)
{
    const QString type = productType.trimmed().toUpper();
    if (type.startsWith(QLatin1String("USDT")))
        return QStringLiteral("USDT");
    if (type.startsWith(QLatin1String("USDC")))
        return QStringLiteral("USDC");
    QString base = symbol.trimmed().toUpper();
    const qsizetype usd = base.lastIndexOf(QLatin1String("USD"));
    if (usd > 0)
        base.truncate(usd);
    return base;
}

QString BitgetFuturesAdapter::productTypeOf(const OrderRequest &request)
{
    return BitGetService::resolveProductType(request.mode().value_or(QString()), request.symbol());
}

QString BitgetFuturesAdapter::tradeSideOf(const OrderRequest &request)
{
    const QString given = RowReaders::trimmed(
                              RowReaders::firstPresent(request.extra(), {QStringLiteral("tradeSide"),
                                                                         QStringLiteral("bitgetTradeSide")}))
                              .toLower();
    if (given == QLatin1String("open") || given == QLatin1String("close"))
        return given;
    return request.isReduceOnly() ? QStringLiteral("close") : QStringLiteral("open");
}

QString BitgetFuturesAdapter::positionSideOf(const OrderRequest &request)
{
    return BitGetService::normalizePositionSide(request.extra().value(QStringLiteral("positionSide")));
}

QString BitgetFuturesAdapter::holdSideOf(const OrderRequest &request)
{
    const QString position = positionSideOf(request);
    if (position == QLatin1String("LONG"))
        return QStringLiteral("long");
    if (position == QLatin1String("SHORT"))
        return QStringLiteral("short");
    // Selling closes a long, buying closes a short.
    return request.side() == OrderSide::sell ? QStringLiteral("long") : QStringLiteral("short");
}

QString BitgetFuturesAdapter::marginModeOf(const OrderRequest &request)
{
    const QString type = RowReaders::upper(
        RowReaders::firstPresent(request.extra(), {QStringLiteral("marginType"), QStringLiteral("marginMode")}));
    return type == QLatin1String("ISOLATED") ? QStringLiteral("isolated") : QStringLiteral("crossed");
}

QString BitgetFuturesAdapter::triggerTypeOf(const OrderRequest &request)
{
    const QString type = RowReaders::trimmed(
                             RowReaders::firstPresent(request.extra(), {QStringLiteral("triggerPriceType"),
                                                                        QStringLiteral("triggerType")}))
                             .toLower();
    return type == QLatin1String("mark") || type == QLatin1String("mark_price") ? QStringLiteral("mark_price")
                                                                                : QStringLiteral("fill_price");
}

QString BitgetFuturesAdapter::tpslPlanTypeOf(const OrderRequest &request)
{
    const QString hint = RowReaders::upper(request.extra().value(QStringLiteral("algoOrderType")));
    if (hint.contains(QLatin1String("TAKE_PROFIT")))
        return QStringLiteral("profit_plan");
    if (hint.contains(QLatin1String("STOP")))
        return QStringLiteral("loss_plan");
    const double trigger = request.triggerPrice().value_or(0);
    const double reference = request.referencePrice().value_or(0);
    if (trigger > 0 && reference > 0) {
        const bool takesProfit = request.side() == OrderSide::buy ? trigger < reference : trigger > reference;
        if (takesProfit)
            return QStringLiteral("profit_plan");
    }
    return QStringLiteral("loss_plan");
}

bool BitgetFuturesAdapter::isStopOrder(const OrderRequest &request)
{
    // A plain order with a trigger price is a trigger order too: its trigger is never dropped.
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss
           || request.triggerPrice().value_or(0) > 0;
}

BitgetFuturesAdapter::Placement BitgetFuturesAdapter::buildPlacement(const OrderRequest &request,
                                                                     const std::optional<BitgetSymbolMeta> &meta,
                                                                     const QString &clientOid, bool oneWay,
                                                                     std::optional<int> forceSizeScale)
{
    using namespace BitgetQuantize;
    const QString symbol = request.symbol().trimmed().toUpper();
    const QString productType = productTypeOf(request);
    const QString marginCoin = marginCoinOf(productType, symbol);
    const QString tradeSide = tradeSideOf(request);
    const QString position = positionSideOf(request);
    // In hedge mode "side" names the position's direction: closing a long is "buy" + "close".
    QString hedgeSide = sideText(request.side());
    if (position == QLatin1String("LONG"))
        hedgeSide = QStringLiteral("buy");
    else if (position == QLatin1String("SHORT"))
        hedgeSide = QStringLiteral("sell");
    else if (tradeSide == QLatin1String("close"))
        hedgeSide = sideText(request.side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy);
    const QString side = oneWay ? sideText(request.side()) : hedgeSide;
    const double size = futuresSize(meta, std::abs(request.quantity()), forceSizeScale);
    const double limitPrice = request.price() ? price(meta, *request.price()) : 0;
    const double takeProfit = price(meta, extraNumber(request, QStringLiteral("tp_trigger_price")));
    const double stopLoss = price(meta, extraNumber(request, QStringLiteral("sl_trigger_price")));
    const QString orderType = isLimit(request) ? QStringLiteral("limit") : QStringLiteral("market");

    Placement placement;
    CompactJson::TextFields body;
    if (!isStopOrder(request)) {
        placement.path = kPlaceOrderPath;
        if (!(size > 0))
            return {kPlaceOrderPath, {}, sizeInvalid()};
        if (isLimit(request) && !(limitPrice > 0))
            return {kPlaceOrderPath,
                    {},
                    QStringLiteral("Exception: ")
                        + i18n(QStringLiteral("platform_limit_order_missing_price"),
                               {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
        body = {{QStringLiteral("symbol"), symbol},
                {QStringLiteral("productType"), productType},
                {QStringLiteral("marginMode"), marginModeOf(request)},
                {QStringLiteral("marginCoin"), marginCoin},
                {QStringLiteral("size"), format(size)},
                {QStringLiteral("side"), side},
                {QStringLiteral("orderType"), orderType},
                {QStringLiteral("force"), forceOf(request)},
                {QStringLiteral("clientOid"), clientOid}};
        if (isLimit(request))
            body.append({QStringLiteral("price"), format(limitPrice)});
        if (!oneWay)
            body.append({QStringLiteral("tradeSide"), tradeSide});
        else if (request.isReduceOnly() || tradeSide == QLatin1String("close"))
            body.append({QStringLiteral("reduceOnly"), QStringLiteral("YES")});
        if (takeProfit > 0)
            body.append({QStringLiteral("presetStopSurplusPrice"), format(takeProfit)});
        if (stopLoss > 0)
            body.append({QStringLiteral("presetStopLossPrice"), format(stopLoss)});
        placement.body = CompactJson::sortedTexts(std::move(body));
        return placement;
    }

    const double trigger = request.triggerPrice() ? price(meta, *request.triggerPrice()) : 0;
    const bool protective = request.isReduceOnly();
    placement.path = protective ? kTpslOrderPath : kPlanOrderPath;
    if (!(request.triggerPrice().value_or(0) > 0) || !(trigger > 0))
        return {placement.path,
                {},
                QStringLiteral("Exception: ")
                    + i18n(QStringLiteral("platform_tpsl_order_missing_trigger"),
                           {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
    if (!(size > 0))
        return {placement.path, {}, sizeInvalid()};
    if (isLimit(request) && !(limitPrice > 0))
        return {placement.path,
                {},
                QStringLiteral("Exception: ")
                    + i18n(QStringLiteral("platform_limit_tpsl_missing_price"),
                           {{QStringLiteral("platform"), QStringLiteral("Bitget")}})};
    const QString triggerType = triggerTypeOf(request);
    if (protective) {
        // place-tpsl-order protects a position: the same body in both position modes.
        body = {{QStringLiteral("marginCoin"), marginCoin},
                {QStringLiteral("productType"), productType},
                {QStringLiteral("symbol"), symbol},
                {QStringLiteral("planType"), tpslPlanTypeOf(request)},
                {QStringLiteral("triggerPrice"), format(trigger)},
                {QStringLiteral("triggerType"), triggerType},
                {QStringLiteral("holdSide"), holdSideOf(request)},
                {QStringLiteral("size"), format(size)},
                {QStringLiteral("executePrice"), isLimit(request) ? format(limitPrice) : QStringLiteral("0")},
                {QStringLiteral("clientOid"), clientOid}};
        placement.body = CompactJson::sortedTexts(std::move(body));
        return placement;
    }
    body = {{QStringLiteral("planType"), QStringLiteral("normal_plan")},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("productType"), productType},
            {QStringLiteral("marginMode"), marginModeOf(request)},
            {QStringLiteral("marginCoin"), marginCoin},
            {QStringLiteral("size"), format(size)},
            {QStringLiteral("triggerPrice"), format(trigger)},
            {QStringLiteral("triggerType"), triggerType},
            {QStringLiteral("side"), side},
            {QStringLiteral("orderType"), orderType},
            {QStringLiteral("clientOid"), clientOid}};
    if (isLimit(request))
        body.append({QStringLiteral("price"), format(limitPrice)});
    if (!oneWay)
        body.append({QStringLiteral("tradeSide"), tradeSide});
    if (takeProfit > 0) {
        body.append({QStringLiteral("stopSurplusTriggerPrice"), format(takeProfit)});
        body.append({QStringLiteral("stopSurplusTriggerType"), triggerType});
        body.append({QStringLiteral("presetStopSurplusPrice"), format(takeProfit)});
    }
    if (stopLoss > 0) {
        body.append({QStringLiteral("stopLossTriggerPrice"), format(stopLoss)});
        body.append({QStringLiteral("stopLossTriggerType"), triggerType});
        body.append({QStringLiteral("presetStopLossPrice"), format(stopLoss)});
    }
    placement.body = CompactJson::sortedTexts(std::move(body));
    return placement;
}

bool BitgetFuturesAdapter::closesWholeListedPosition(const OrderAccount &account, const OrderRequest &request)
{
    if (!request.isReduceOnly() || request.type() != OrderTypeKind::market || isStopOrder(request))
        return false;
    const QVariant allowed = request.extra().value(QStringLiteral("bitgetUseClosePositionsApi"));
    if (allowed.typeId() == QMetaType::Bool && !allowed.toBool())
        return false;
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders || account.accountKey.trimmed().isEmpty())
        return false;
    const QString symbol = request.symbol().trimmed().toUpper();
    const QString side = holdSideOf(request).toUpper();
    const double quantity = std::abs(request.quantity());
    for (const QVariantMap &row : orders->currentAccountOrders(OrderListKind::futuresPositions, account.accountKey)) {
        if (RowReaders::upper(row.value(QStringLiteral("symbol"))) != symbol)
            continue;
        QString rowSide = BitGetService::normalizePositionSide(row.value(QStringLiteral("positionSide")));
        if (rowSide.isEmpty())
            rowSide = RowReaders::upper(row.value(QStringLiteral("side"))) == QLatin1String("SELL")
                          ? QStringLiteral("SHORT")
                          : QStringLiteral("LONG");
        const double held = std::abs(RowReaders::toDouble(row.value(QStringLiteral("qty"))));
        if (rowSide == side && held > 0)
            return quantity >= held || RowReaders::isNear(quantity, held);
    }
    return false;
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = BitgetOrderRest::newRequestId();
    if (!request.isFutures())
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_futures_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), QStringLiteral("unsupported-market"));
    if (std::optional<OrderResult> missing = BitgetOrderRest::missingPassphrase(account, requestId))
        co_return *missing;
    if (closesWholeListedPosition(account, request)) {
        auto closing = closeWholePosition(account, request, requestId);
        co_return co_await std::move(closing);
    }

    const QString clientOid = BitgetOrderRest::clientOidOf(request, requestId);
    const std::optional<BitgetSymbolMeta> meta = m_meta.resolve(request);
    const Placement first = buildPlacement(request, meta, clientOid);
    if (!first.error.isEmpty())
        co_return OrderResult::fail(first.error, platform(), QStringLiteral("futures-order-invalid"));

    auto posting = BitgetOrderRest::post(account, first.path, first.body);
    BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    // Re-posts follow definite refusals only; at most three posts in all.
    if (outcome.kind == BitgetOrderRest::Outcome::Kind::answered && !outcome.accepted()) {
        std::optional<Placement> retry;
        if (const std::optional<int> scale = checkScaleOf(outcome)) {
            Placement cut = buildPlacement(request, meta, clientOid, false, scale);
            if (cut.error.isEmpty() && cut.body != first.body)
                retry = cut;
        }
        if (!retry && outcome.code() == QLatin1String(kOneWayCode)) {
            Placement oneWay = buildPlacement(request, meta, clientOid, true);
            if (oneWay.error.isEmpty() && oneWay.body != first.body) {
                debugPrint(QStringLiteral("[Bitget] 命中 %1，改用单向参数重试一次 clientOid=%2")
                               .arg(outcome.code(), clientOid));
                retry = oneWay;
            }
        }
        if (retry) {
            auto reposting = BitgetOrderRest::post(account, retry->path, retry->body);
            outcome = co_await std::move(reposting);
        }
    }
    if (outcome.accepted())
        handleSubmitSuccess(account, outcome.reply, request, meta);
    auto settling = BitgetOrderRest::settlePlacement(account, outcome, requestId, clientOid, request.symbol(),
                                                     lookupOf(request));
    co_return co_await std::move(settling);
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::closeWholePosition(OrderAccount account, OrderRequest request,
                                                                  QString requestId)
{
    const QVariantMap body{{QStringLiteral("symbol"), request.symbol().trimmed().toUpper()},
                           {QStringLiteral("productType"), productTypeOf(request)},
                           {QStringLiteral("holdSide"), holdSideOf(request)}};
    debugPrint(QStringLiteral("[Bitget][close-positions] requestId=%1 symbol=%2 holdSide=%3")
                   .arg(requestId, body.value(QStringLiteral("symbol")).toString(),
                        body.value(QStringLiteral("holdSide")).toString()));
    auto posting = BitgetOrderRest::post(account, kClosePositionsPath, body);
    const BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    switch (outcome.kind) {
    case BitgetOrderRest::Outcome::Kind::notSent:
        co_return OrderResult::fail(outcome.error, platform(), requestId);
    case BitgetOrderRest::Outcome::Kind::unknown:
        // close-positions carries no client id to look up: the positions refresh tells.
        co_return BitgetOrderRest::outcomeUnknown(requestId, QString(), request.symbol(), outcome.reason);
    case BitgetOrderRest::Outcome::Kind::answered:
        break;
    }
    if (!outcome.accepted())
        co_return OrderResult::fail(outcome.errorText(), platform(), requestId, outcome.reply);
    handleSubmitSuccess(account, outcome.reply, request, std::nullopt);
    QVariantMap raw = outcome.reply;
    raw.insert(QStringLiteral("requestId"), requestId);
    co_return OrderResult::ok(platform(), raw, requestId);
}

BitgetOrderRest::Lookup BitgetFuturesAdapter::lookupOf(const OrderRequest &request)
{
    return {kDetailPath,
            {{QStringLiteral("symbol"), request.symbol().trimmed().toUpper()},
             {QStringLiteral("productType"), productTypeOf(request)}}};
}

QCoro::Task<> BitgetFuturesAdapter::preloadOrderContext(OrderAccount, std::optional<double>, OrderMarketType market,
                                                        QString symbol)
{
    if (market == OrderMarketType::futures)
        m_meta.preload(symbol);
    co_return;
}
