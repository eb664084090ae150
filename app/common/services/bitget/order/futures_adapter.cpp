#include "common/services/bitget/order/futures_adapter.h"

#include "common/framework/app_error.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/bitget_service.h"
#include "common/utils/number_format_utils.h"
#include "common/utils/row_readers.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kDetailPath = QStringLiteral("/api/v2/mix/order/detail");
constexpr const char *kOneWayCode = "40774";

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

double BitgetFuturesAdapter::floorToStep(double value, double step)
{
    if (!(step > 0) || !std::isfinite(value))
        return value;
    const double steps = value / step;
    const double nearest = std::round(steps);
    return (std::abs(steps - nearest) <= 1e-9 ? nearest : std::floor(steps)) * step;
}

int BitgetFuturesAdapter::decimalsOf(double step)
{
    for (int decimals = 0; decimals < 12; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled))
            return decimals;
    }
    return 12;
}

std::optional<QString> BitgetFuturesAdapter::quantizeSize(double quantity, const QVariantMap &meta)
{
    const double step = RowReaders::firstPositive(meta, {QStringLiteral("sizeMultiplier"), QStringLiteral("stepSize")});
    const double minimum = RowReaders::firstPositive(meta, {QStringLiteral("minTradeNum"), QStringLiteral("minQty")});
    const double size = floorToStep(quantity, step);
    if (!(size > 0) || (minimum > 0 && size < minimum * (1 - 1e-9)))
        return std::nullopt;
    if (!(step > 0))
        return NumberFormatUtils::formatPlain(size);
    return NumberFormatUtils::formatPlain(QString::number(size, 'f', decimalsOf(step)));
}

QString BitgetFuturesAdapter::orderPath(const OrderRequest &request)
{
    return request.triggerPrice() ? QStringLiteral("/api/v2/mix/order/place-plan-order")
                                  : QStringLiteral("/api/v2/mix/order/place-order");
}

QVariantMap BitgetFuturesAdapter::buildOrderBody(const OrderRequest &request, const QString &clientOid)
{
    const QString productType = BitGetService::resolveProductType(request.mode().value_or(QString()), request.symbol());
    const QString marginMode = RowReaders::trimmed(request.extra().value(QStringLiteral("marginMode")));
    const bool closing = request.isReduceOnly();
    // In hedge mode a closing order names the position's direction: selling closes a long ("buy").
    const OrderSide side = closing ? (request.side() == OrderSide::buy ? OrderSide::sell : OrderSide::buy) : request.side();
    QVariantMap body{
        {QStringLiteral("symbol"), request.symbol().trimmed().toUpper()},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("marginMode"), marginMode.isEmpty() ? QStringLiteral("crossed") : marginMode.toLower()},
        {QStringLiteral("marginCoin"), marginCoinOf(productType, request.symbol())},
        {QStringLiteral("size"), NumberFormatUtils::formatPlain(request.quantity())},
        {QStringLiteral("side"), sideText(side)},
        {QStringLiteral("tradeSide"), closing ? QStringLiteral("close") : QStringLiteral("open")},
        {QStringLiteral("orderType"), isLimit(request) ? QStringLiteral("limit") : QStringLiteral("market")},
        {QStringLiteral("clientOid"), clientOid},
    };
    if (isLimit(request) && request.price())
        body.insert(QStringLiteral("price"), NumberFormatUtils::formatPlain(*request.price()));
    if (request.triggerPrice()) {
        body.insert(QStringLiteral("planType"), QStringLiteral("normal_plan"));
        body.insert(QStringLiteral("triggerPrice"), NumberFormatUtils::formatPlain(*request.triggerPrice()));
        const QString triggerType = RowReaders::trimmed(request.extra().value(QStringLiteral("triggerType")));
        body.insert(QStringLiteral("triggerType"), triggerType.isEmpty() ? QStringLiteral("fill_price") : triggerType);
    } else if (isLimit(request)) {
        body.insert(QStringLiteral("force"), forceOf(request));
    }
    return body;
}

QVariantMap BitgetFuturesAdapter::toOneWayBody(QVariantMap body, const OrderRequest &request)
{
    body.remove(QStringLiteral("tradeSide"));
    body.insert(QStringLiteral("side"), sideText(request.side()));
    if (request.isReduceOnly())
        body.insert(QStringLiteral("reduceOnly"), QStringLiteral("YES"));
    return body;
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = BitgetOrderRest::newRequestId();
    if (std::optional<OrderResult> missing = BitgetOrderRest::missingPassphrase(account, requestId))
        co_return *missing;
    const QString clientOid = BitgetOrderRest::clientOidOf(request, requestId);
    const QString path = orderPath(request);
    QVariantMap body = buildOrderBody(request, clientOid);
    const QVariantMap meta = request.extra().value(QStringLiteral("symbolMeta")).toMap();
    const std::optional<QString> size = quantizeSize(request.quantity(), meta);
    if (!size) {
        co_return OrderResult::fail(QStringLiteral("Exception: Bitget 合约数量精度不合法或小于最小下单数量"), platform(),
                                    QStringLiteral("futures-quantity-invalid"));
    }
    body.insert(QStringLiteral("size"), *size);

    BitgetOrderRest::Outcome outcome;
    // At most three posts, each after a definite refusal only.
    for (int post = 0; post < 3; ++post) {
        auto posting = BitgetOrderRest::post(account, path, body);
        outcome = co_await std::move(posting);
        if (outcome.kind != BitgetOrderRest::Outcome::Kind::answered || outcome.accepted())
            break;
        if (outcome.code() == QLatin1String(kOneWayCode) && body.contains(QStringLiteral("tradeSide"))) {
            debugPrint(QStringLiteral("[Bitget][Futures] one-way position mode, re-post without tradeSide clientOid=%1")
                           .arg(clientOid));
            body = toOneWayBody(body, request);
            continue;
        }
        // "checkScale=N": the size has more decimals than the contract takes.
        const QRegularExpressionMatch scale = QRegularExpression(QStringLiteral("checkScale=(\\d+)"))
                                                  .match(RowReaders::text(outcome.reply.value(QStringLiteral("msg"))));
        if (scale.hasMatch()) {
            const double step = std::pow(10.0, -scale.captured(1).toInt());
            const std::optional<QString> cut = quantizeSize(RowReaders::toDouble(body.value(QStringLiteral("size"))),
                                                            {{QStringLiteral("sizeMultiplier"), step}});
            if (cut && *cut != body.value(QStringLiteral("size")).toString()) {
                body.insert(QStringLiteral("size"), *cut);
                continue;
            }
        }
        break;
    }

    auto settling = BitgetOrderRest::settlePlacement(account, outcome, requestId, clientOid, request.symbol(),
                                                     lookupOf(request));
    co_return co_await std::move(settling);
}

BitgetOrderRest::Lookup BitgetFuturesAdapter::lookupOf(const OrderRequest &request)
{
    const QString productType = BitGetService::resolveProductType(request.mode().value_or(QString()), request.symbol());
    return {kDetailPath,
            {{QStringLiteral("symbol"), request.symbol().trimmed().toUpper()}, {QStringLiteral("productType"), productType}}};
}

QCoro::Task<QVariantMap> BitgetFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                    TradePlatformService &)
{
    if (account.apiPassphrase.isEmpty())
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("missing_api_passphrase"))}};
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    QString productType = RowReaders::upper(row.value(QStringLiteral("productType")));
    if (productType.isEmpty())
        productType = BitGetService::resolveProductType({}, symbol);
    QString marginCoin = RowReaders::upper(row.value(QStringLiteral("marginCoin")));
    if (marginCoin.isEmpty())
        marginCoin = marginCoinOf(productType, symbol);
    QVariantMap body{{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("productType"), productType},
                     {QStringLiteral("marginCoin"), marginCoin}};
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    const QString clientOid = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"), QStringLiteral("clientOid")});
    if (!orderId.isEmpty())
        body.insert(QStringLiteral("orderId"), orderId);
    else
        body.insert(QStringLiteral("clientOid"), clientOid);

    auto posting = BitgetOrderRest::post(account, QStringLiteral("/api/v2/mix/order/cancel-order"), body);
    co_return BitgetOrderRest::cancelReply(co_await std::move(posting));
}
