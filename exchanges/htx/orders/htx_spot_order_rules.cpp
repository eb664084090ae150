#include "exchanges/htx/orders/htx_spot_order_rules.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"

#include <QRegularExpression>

#include <cmath>

namespace HtxSpotOrderRules {

namespace {

constexpr int kMaxScale = 12;

std::optional<double> firstPositive(const QVariantMap &map, const QStringList &keys)
{
    for (const QString &key : keys) {
        const std::optional<double> value = RowReaders::number(map.value(key));
        if (value && *value > 0)
            return value;
    }
    return std::nullopt;
}

std::optional<int> firstNonNegativeInt(const QVariantMap &map, const QStringList &keys)
{
    for (const QString &key : keys) {
        const std::optional<double> value = RowReaders::number(map.value(key));
        if (value && std::isfinite(*value) && *value >= 0)
            return static_cast<int>(std::trunc(std::min(*value, 1e6)));
    }
    return std::nullopt;
}

QVariantMap mapOf(const QVariant &value)
{
    return RowReaders::map(value);
}

double powerOfTen(int decimals)
{
    double factor = 1.0;
    for (int i = 0; i < decimals; ++i)
        factor *= 10.0;
    return factor;
}

Precision resolvePair(std::optional<double> step, std::optional<int> decimals)
{
    if (decimals)
        decimals = std::min(*decimals, kMaxScale);
    if (!step && decimals)
        step = 1.0 / powerOfTen(*decimals);
    if (step && !decimals)
        decimals = decimalsFromStep(*step);
    return {step, decimals};
}

std::optional<int> codeOf(const QVariantMap &reply)
{
    const QVariant code = RowReaders::firstPresent(reply, {QStringLiteral("code"), QStringLiteral("err-code"),
                                                           QStringLiteral("err_code")});
    const std::optional<double> number = RowReaders::number(code);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return static_cast<int>(std::trunc(*number));
}

QString textAndCode(const QVariantMap &map, const QStringList &textKeys, const QStringList &codeKeys)
{
    const QString text = RowReaders::trimmed(RowReaders::firstPresent(map, textKeys));
    const QString code = RowReaders::trimmed(RowReaders::firstPresent(map, codeKeys));
    if (text.isEmpty())
        return {};
    return exchangeErrorText(QStringLiteral("HTX"), code, text);
}

void collectIds(const QVariant &value, QSet<QString> &ids)
{
    if (RowReaders::isMissing(value))
        return;
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        for (const QVariant &element : value.toList())
            collectIds(element, ids);
        return;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (const char *key :
             {"orderId", "order-id", "orderIds", "clientOrderId", "client-order-id", "clientOrderIds", "clientOid",
              "client-oid", "algoId", "algo-order-id", "algoOrderId", "algoOrderIds", "id"})
            if (map.contains(QLatin1String(key)))
                collectIds(map.value(QLatin1String(key)), ids);
        return;
    }
    case QMetaType::QString: {
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        for (const QString &piece : value.toString().split(separators, Qt::SkipEmptyParts))
            if (piece.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
                ids.insert(piece.trimmed());
        return;
    }
    default:
        if (const QString text = RowReaders::trimmed(value); !text.isEmpty())
            ids.insert(text);
    }
}

} // namespace

SymbolMeta metaFromCatalogRow(const QVariantMap &row)
{
    const QVariantMap extra = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const QVariantMap sizeFilter = mapOf(extra.value(QStringLiteral("LOT_SIZE")));
    const QVariantMap marketSizeFilter = mapOf(extra.value(QStringLiteral("MARKET_LOT_SIZE")));
    const QVariantMap priceFilter = mapOf(extra.value(QStringLiteral("PRICE_FILTER")));
    const auto orElse = [](std::optional<double> first, const std::optional<double> &second) {
        return first ? first : second;
    };

    SymbolMeta meta;
    meta.amount = resolvePair(orElse(firstPositive(extra, {"amount_step", "amountStep", "qtyStep", "lotStepSize"}),
                                     firstPositive(sizeFilter, {"stepSize", "qtyStep"})),
                              firstNonNegativeInt(extra, {"amount-precision", "amount_precision", "amountPrecision",
                                                          "qtyPrecision", "quantityPrecision", "basePrecision"}));
    meta.value = resolvePair(orElse(firstPositive(extra, {"value_step", "valueStep", "quoteStep"}),
                                    firstPositive(marketSizeFilter, {"stepSize", "qtyStep"})),
                             firstNonNegativeInt(extra, {"value-precision", "value_precision", "valuePrecision",
                                                         "quotePrecision", "quoteAssetPrecision"}));
    std::optional<int> priceDecimals = firstNonNegativeInt(row, {"price_place"});
    if (!priceDecimals)
        priceDecimals = firstNonNegativeInt(extra,
                                            {"price-precision", "price_precision", "pricePrecision", "priceScale"});
    meta.price = resolvePair(orElse(firstPositive(extra, {"price_tick", "priceTick", "tickSize", "tickSz"}),
                                    firstPositive(priceFilter, {"tickSize"})),
                             priceDecimals);
    return meta;
}

int decimalsFromStep(double step)
{
    if (!std::isfinite(step) || step <= 0)
        return 0;
    QString text = QString::number(step, 'f', kMaxScale);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

double truncateToScale(int scale, double x)
{
    if (scale < 0 || !std::isfinite(x))
        return x;
    // In exact decimal: 0.29 × 100 is 28.999999999999996 and 1234567.89 × 100
    // is 123456788.99999999 in binary, both on the grid.
    const double step = 1.0 / powerOfTen(scale);
    return x < 0 ? -DecimalStep::floor(-x, step) : DecimalStep::floor(x, step);
}

double floorToStep(double x, double step)
{
    return DecimalStep::floor(x, step);
}

double quantize(const Precision &pair, double x)
{
    if (!(x > 0))
        return x;
    if (pair.step && *pair.step > 0)
        return floorToStep(x, *pair.step);
    const int decimals = pair.decimals && *pair.decimals >= 0 ? std::min(*pair.decimals, kMaxScale) : 8;
    return truncateToScale(decimals, x);
}

QString formatNumber(const Precision &pair, double x, int fallbackScale)
{
    int scale = fallbackScale;
    if (pair.step && *pair.step > 0)
        scale = decimalsFromStep(*pair.step);
    else if (pair.decimals && *pair.decimals >= 0)
        scale = std::min(*pair.decimals, kMaxScale);
    scale = std::clamp(scale, 0, kMaxScale);
    return formatScaled(scale, truncateToScale(scale, x));
}

QString formatScaled(int scale, double x)
{
    QString text = QString::number(x, 'f', std::max(scale, 0));
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

double orderAmount(const OrderRequest &request)
{
    const bool isLimit = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    if (isLimit || request.side() == OrderSide::sell)
        return request.quantity();
    const QVariantMap &extra = request.extra();
    if (RowReaders::flag(extra, QStringLiteral("normalizedFromQuote"))) {
        const double typed = RowReaders::toDouble(extra.value(QStringLiteral("normalizedOriginalQuantity")));
        if (typed > 0)
            return typed;
    }
    const double price = request.referencePrice()
                             ? *request.referencePrice()
                             : RowReaders::toDouble(extra.value(QStringLiteral("normalizedReferencePrice")));
    const double value = request.quantity() * price;
    return price > 0 && value > 0 ? value : 0.0;
}

const Precision &amountPairOf(const SymbolMeta &meta, const OrderRequest &request)
{
    const bool isLimit = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    return !isLimit && request.side() == OrderSide::buy ? meta.value : meta.amount;
}

QString plainOrderType(bool isBuy, bool isLimit)
{
    return QStringLiteral("%1-%2").arg(isBuy ? QStringLiteral("buy") : QStringLiteral("sell"),
                                       isLimit ? QStringLiteral("limit") : QStringLiteral("market"));
}

QString conditionalOrderType(bool isBuy, bool isLimit, const std::optional<QString> &timeInForce)
{
    const QString side = isBuy ? QStringLiteral("buy") : QStringLiteral("sell");
    if (!isLimit)
        return side + QStringLiteral("-market");
    const bool fok = timeInForce.value_or(QString()).trimmed().toUpper() == QLatin1String("FOK");
    return side + (fok ? QStringLiteral("-stop-limit-fok") : QStringLiteral("-stop-limit"));
}

QString triggerOperator(const OrderRequest &request, double trigger, std::optional<double> lastClose)
{
    const QString explicitOperator = RowReaders::lower(
        RowReaders::firstPresent(request.extra(), {QStringLiteral("htxOperator"), QStringLiteral("operator")}));
    if (explicitOperator == QLatin1String("gte") || explicitOperator == QLatin1String("lte"))
        return explicitOperator;
    double base = 0;
    for (const std::optional<double> &candidate : {request.referencePrice(), lastClose, request.price()}) {
        if (candidate && *candidate > 0) {
            base = *candidate;
            break;
        }
    }
    if (!(trigger > 0) || base <= 0)
        return {};
    return trigger >= base - 0.00000001 ? QStringLiteral("gte") : QStringLiteral("lte");
}

QString normalizeClientOrderId(const QString &value, qint64 nowMs)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (digits.match(text).hasMatch())
        return text;
    int hash = 0;
    for (const QChar unit : text)
        hash = static_cast<int>((static_cast<qint64>(hash) * 131 + unit.unicode()) % 100000);
    return QString::number(nowMs) + QStringLiteral("%1").arg(hash, 5, 10, QLatin1Char('0'));
}

bool isSuccess(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    if (const std::optional<int> code = codeOf(map))
        return *code == 0 || *code == 200;
    return RowReaders::lower(map.value(QStringLiteral("status"))) == QLatin1String("ok");
}

QString replyMessage(const QVariant &reply)
{
    if (reply.typeId() == QMetaType::QVariantMap) {
        const QString message = textAndCode(reply.toMap(), {"message", "msg", "err-msg", "err_msg"},
                                            {"code", "err-code", "err_code"});
        if (!message.isEmpty())
            return message;
    }
    return i18n(QStringLiteral("htx_spot_trade_ws_request_failed"));
}

QString orderIdOf(const QVariantMap &reply)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap)
        return RowReaders::trimmed(
            RowReaders::firstPresent(data.toMap(),
                                     {QStringLiteral("order-id"), QStringLiteral("order_id"), QStringLiteral("id")}));
    if (data.typeId() == QMetaType::QVariantList)
        return {};
    return RowReaders::trimmed(data);
}

QString errorName(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = reply.toMap();
    const QString given = RowReaders::trimmed(
        RowReaders::firstPresent(map, {QStringLiteral("err-code"), QStringLiteral("err_code")}));
    if (!given.isEmpty() && !RowReaders::number(given))
        return given.toLower();
    static const QRegularExpression leading(QStringLiteral("^\\s*([a-z][a-z0-9]*(?:-[a-z0-9]+)+)\\s*:"));
    const QRegularExpressionMatch match = leading.match(
        RowReaders::text(RowReaders::firstPresent(map, {QStringLiteral("message"), QStringLiteral("err-msg")})));
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<int> amountScaleFromError(const QVariant &reply)
{
    if (errorName(reply) != QLatin1String("order-orderamount-precision-error"))
        return std::nullopt;
    // The scale is named only in the text, in back quotes ("scale: `2`").
    static const QRegularExpression scale(QStringLiteral("scale\\s*[:=]\\s*[`'\"]?(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = scale.match(
        RowReaders::text(RowReaders::firstPresent(reply.toMap(), {QStringLiteral("message"), QStringLiteral("err-msg"),
                                                                  QStringLiteral("msg"), QStringLiteral("err_msg")})));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.captured(1).left(3).toInt(&ok);
    return ok ? std::optional(std::min(value, kMaxScale)) : std::nullopt;
}

QVariantMap cancelRequest(const QString &cid, const QString &orderId, const QString &clientOrderId)
{
    const QVariantMap params = orderId.isEmpty()
                                   ? QVariantMap{{QStringLiteral("client-order-ids"), QVariantList{clientOrderId}}}
                                   : QVariantMap{{QStringLiteral("order-ids"), QVariantList{orderId}}};
    return {{QStringLiteral("cid"), cid},
            {QStringLiteral("ch"), QStringLiteral("cancel")},
            {QStringLiteral("params"), params}};
}

QSet<QString> cancelIds(const QVariant &value)
{
    QSet<QString> ids;
    collectIds(value, ids);
    return ids;
}

QString cancelFailedMessage(const QVariant &failed)
{
    if (failed.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : failed.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QString message = textAndCode(entry.toMap(), {"err-msg", "err_msg", "message"},
                                                {"err-code", "err_code", "code"});
            if (!message.isEmpty())
                return message;
        }
    }
    return i18n(QStringLiteral("htx_spot_cancel_failed"));
}

QVariantMap optimisticOpenOrder(const OrderRequest &request, const SymbolMeta &meta, const QString &orderId,
                                const QString &clientOrderId, qint64 nowMs)
{
    const OrderTypeKind type = request.type();
    const bool isLimit = type == OrderTypeKind::limit || type == OrderTypeKind::limitStopLoss;
    const bool isStop = type == OrderTypeKind::marketStopLoss || type == OrderTypeKind::limitStopLoss;
    const bool isBuy = request.side() == OrderSide::buy;
    const QString symbol = request.symbol().trimmed().toUpper();
    const double price = isLimit ? std::max(quantize(meta.price, request.price().value_or(0.0)), 0.0) : 0.0;
    const double qty = request.quantity() > 0 ? request.quantity() : 0.0;
    const double trigger = isStop ? std::max(quantize(meta.price, request.triggerPrice().value_or(0.0)), 0.0) : 0.0;
    const QString typeLabel = isStop ? (isLimit ? QStringLiteral("conditional_limit_order_label")
                                                : QStringLiteral("conditional_market_order_label"))
                                     : (isLimit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
    QVariantMap row{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("rawSymbol"), symbol},
        {QStringLiteral("side"), isBuy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("type"), plainOrderType(isBuy, isLimit).toUpper()},
        {QStringLiteral("typeLabel"), i18n(typeLabel)},
        {QStringLiteral("price"), price},
        {QStringLiteral("qty"), qty},
        {QStringLiteral("executedQty"), 0.0},
        {QStringLiteral("filledQty"), 0.0},
        {QStringLiteral("quoteQty"), price > 0 && qty > 0 ? price * qty : 0.0},
        {QStringLiteral("quoteExecutedQty"), 0.0},
        {QStringLiteral("triggerPrice"), trigger},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("operator"),
         RowReaders::lower(
             RowReaders::firstPresent(request.extra(), {QStringLiteral("htxOperator"), QStringLiteral("operator")}))},
        {QStringLiteral("takeProfitPrice"), 0.0},
        {QStringLiteral("stopLossPrice"), 0.0},
        {QStringLiteral("status"), isStop ? QStringLiteral("UNTRIGGERED") : QStringLiteral("NEW")},
        {QStringLiteral("statusLabel"),
         i18n(isStop ? QStringLiteral("waiting_trigger_label") : QStringLiteral("unfilled_label"))},
        {QStringLiteral("time"), nowMs},
        {QStringLiteral("isPlan"), isStop},
        {QStringLiteral("isAlgo"), isStop},
        {QStringLiteral("planType"), isStop ? QStringLiteral("TRIGGER") : QString()},
        {QStringLiteral("__localOptimisticSubmit"), true},
        {QStringLiteral("__localOptimisticSubmitAt"), nowMs},
    };
    if (!orderId.isEmpty())
        row.insert(QStringLiteral("orderId"), orderId);
    if (!clientOrderId.isEmpty())
        row.insert(QStringLiteral("clientOrderId"), clientOrderId);
    return row;
}

} // namespace HtxSpotOrderRules
