// The pure readers of OKX records: swap position, order and history rows,
// spot order and fill rows (REST and stream), balance entries. No I/O here,
// so the frame fuzz target builds these with the market parsers.
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "exchanges/okx/orders/okx_rows.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

using OkxRows::first;
using OkxRows::integer;
using OkxRows::number;
using OkxRows::text;

namespace {

// The value when above 0, else the fallback.
double positiveOr(double value, double fallback)
{
    return value > 0 ? value : fallback;
}

QSet<QString> fetchedAlgoOrderIds(const QVariantMap &row)
{
    QSet<QString> ids;
    for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId", "ordId", "clOrdId", "algoClOrdId",
                            "attachAlgoClOrdId"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

// A take-profit or stop-loss the record leaves at 0 comes from the first
// attached algo orders that carry one (take-profit under `tpKeys`).
std::pair<double, double> withAttachedTakeProfitStopLoss(const QVariantMap &raw, double tp, double sl,
                                                         const QStringList &tpKeys)
{
    const QVariant attached = raw.value(QStringLiteral("attachAlgoOrds"));
    if ((tp > 0 && sl > 0) || attached.typeId() != QMetaType::QVariantList)
        return {tp, sl};
    for (const QVariantMap &entry : OkxRows::objectsOf(attached)) {
        if (tp > 0 && sl > 0)
            break;
        if (tp <= 0)
            tp = number(entry, tpKeys);
        if (sl <= 0)
            sl = number(entry, {QStringLiteral("slTriggerPx"), QStringLiteral("stopLoss"), QStringLiteral("slPx")});
    }
    return {tp, sl};
}

// Swap records: their own take-profit and stop-loss fields, then the attached orders.
std::pair<double, double> takeProfitStopLoss(const QVariantMap &raw)
{
    return withAttachedTakeProfitStopLoss(raw,
                                          number(raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"),
                                                       QStringLiteral("takeProfit")}),
                                          number(raw, {QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx"),
                                                       QStringLiteral("stopLoss")}),
                                          {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"),
                                           QStringLiteral("takeProfit"), QStringLiteral("tpPx")});
}

void mergeIfZero(QVariantMap &row, const QVariantMap &previous, const QString &key)
{
    if (OkxRows::toDouble(row.value(key)) == 0.0 && previous.contains(key))
        row.insert(key, previous.value(key));
}

void mergeIfEmpty(QVariantMap &row, const QVariantMap &previous, const QString &key)
{
    if (RowReaders::text(row.value(key)).isEmpty() && previous.contains(key))
        row.insert(key, previous.value(key));
}

// The quote currency a spot symbol ends in, longest names first.
QString quoteOf(const QString &symbol)
{
    const QString compact = QString(symbol).remove(QLatin1Char('-')).toUpper();
    if (compact.isEmpty())
        return {};
    for (const char *quote : {"USDT", "USDC", "USD", "BTC", "ETH", "OKB"}) {
        const QLatin1String q(quote);
        if (compact.endsWith(q) && compact.size() > q.size())
            return q;
    }
    return {};
}

bool isQuoteSized(const QString &quote, const QString &side, const QString &tradeQuoteCcy, double price)
{
    return side == QLatin1String("BUY") && price <= 0 && !quote.isEmpty() && !tradeQuoteCcy.isEmpty()
           && quote.toUpper() == tradeQuoteCcy.toUpper();
}

// Spot records: their trigger fields, then the attached orders.
std::pair<double, double> spotTakeProfitStopLoss(const QVariantMap &raw, const QStringList &tpKeys)
{
    return withAttachedTakeProfitStopLoss(raw, OkxRows::toDouble(raw.value(QStringLiteral("tpTriggerPx"))),
                                          OkxRows::toDouble(raw.value(QStringLiteral("slTriggerPx"))), tpKeys);
}

bool planTypeNamesAlgo(const QString &planType)
{
    const QString lower = planType.toLower();
    for (const char *kind : {"conditional", "trigger", "oco", "move_order_stop"})
        if (lower.contains(QLatin1String(kind)))
            return true;
    return false;
}

QVariant rawOr(const QVariantMap &raw, const QStringList &keys, const QVariant &fallback = QString())
{
    const QVariant value = first(raw, keys);
    return RowReaders::isMissing(value) ? fallback : value;
}

// The balances of an account record's list: {"asset", "amount"} per currency.
QList<QVariantMap> balancesOf(const QVariant &details)
{
    QList<QVariantMap> balances;
    for (const QVariantMap &entry : OkxRows::objectsOf(details)) {
        const QString asset = RowReaders::text(entry.value(QStringLiteral("ccy"))).toUpper();
        if (asset.isEmpty())
            continue;
        double amount = 0;
        for (const char *key : {"eq", "cashBal", "availBal", "availEq"})
            if (const std::optional<double> value = RowReaders::number(entry.value(QLatin1String(key)))) {
                amount = *value;
                break;
            }
        balances << QVariantMap{{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amount}};
    }
    return balances;
}

// A decimal text as digits and a power of ten ("0.01" is 1 × 10^-2); none when
// it is not a plain or exponent decimal or has more digits than fit.
struct Decimal {
    __int128 digits = 0;
    int exponent = 0;
};

std::optional<Decimal> parseDecimal(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,4}))?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    QString all = whole + fraction;
    while (all.size() > 1 && all.startsWith(QLatin1Char('0')))
        all.remove(0, 1);
    if (all.size() > 30)
        return std::nullopt;
    Decimal decimal;
    for (const QChar c : all)
        decimal.digits = decimal.digits * 10 + (c.unicode() - '0');
    if (match.captured(1) == QLatin1String("-"))
        decimal.digits = -decimal.digits;
    decimal.exponent = int(match.captured(4).toInt()) - int(fraction.size());
    return decimal;
}

QString decimalDigitsText(__int128 value)
{
    const bool negative = value < 0;
    if (negative)
        value = -value;
    QString text;
    do {
        text.prepend(QLatin1Char(char('0' + int(value % 10))));
        value /= 10;
    } while (value > 0);
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace

// ---- Contract sizes --------------------------------------------------------

QString OkxRows::decimalText(double value)
{
    return std::isfinite(value) ? CompactJson::numberText(value) : QString();
}

double OkxRows::decimalProduct(std::initializer_list<QString> factors)
{
    Decimal product{1, 0};
    double fallback = 1;
    bool exact = true;
    for (const QString &factor : factors) {
        fallback *= toDouble(factor);
        const std::optional<Decimal> decimal = parseDecimal(factor);
        if (!decimal) {
            exact = false;
            continue;
        }
        // Thirty digits a factor: a product of two always fits; a third is checked.
        const __int128 limit = __int128(1) << 100;
        const __int128 magnitude = decimal->digits < 0 ? -decimal->digits : decimal->digits;
        const __int128 current = product.digits < 0 ? -product.digits : product.digits;
        if (exact && magnitude != 0 && current > limit / magnitude) {
            exact = false;
            continue;
        }
        product.digits *= decimal->digits;
        product.exponent += decimal->exponent;
    }
    if (!exact)
        return fallback;
    return QString(decimalDigitsText(product.digits) + QStringLiteral("e") + QString::number(product.exponent))
        .toDouble();
}

double OkxRows::Contract::baseQuantity(double contracts, double price) const
{
    if (!known())
        return contracts;
    const double value = decimalProduct({decimalText(contracts), ctVal, ctMult});
    if (!inverse)
        return value;
    return price > 0 ? value / price : 0.0;
}

// ---- Readers and resolvers -------------------------------------------------

QString OkxService::resolveSideFromPos(const QString &posSide, const QString &side, double signedQty)
{
    const QString upperSide = side.toUpper();
    if (upperSide == QLatin1String("BUY") || upperSide == QLatin1String("SELL"))
        return upperSide;
    const QString upperPos = posSide.toUpper();
    if (upperPos == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (upperPos == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    if (signedQty < 0)
        return QStringLiteral("SELL");
    if (signedQty > 0)
        return QStringLiteral("BUY");
    return {};
}

QString OkxService::resolvePositionSide(const QString &posSide, const QString &side)
{
    const QString upperPos = posSide.toUpper();
    if (upperPos == QLatin1String("LONG") || upperPos == QLatin1String("SHORT"))
        return upperPos;
    if (side == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (side == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

QString OkxService::resolvePositionKey(const QString &positionSide, const QString &side, const QString &symbol)
{
    const QString upperSymbol = symbol.toUpper();
    if (upperSymbol.isEmpty())
        return {};
    const QString sideKey = !positionSide.isEmpty() ? positionSide.toUpper() : side.toUpper();
    return sideKey.isEmpty() ? upperSymbol : upperSymbol + QStringLiteral("::") + sideKey;
}

// ---- Positions -------------------------------------------------------------

QVariantMap OkxService::mapFuturesPosition(const QVariantMap &raw, const std::optional<QVariantMap> &previous,
                                           const OkxRows::Contract &contract)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const double signedQty = number(raw, {QStringLiteral("pos"), QStringLiteral("size"), QStringLiteral("qty")});
    const QString posSide = text(raw, {QStringLiteral("posSide"), QStringLiteral("positionSide")});
    const QString side = resolveSideFromPos(posSide, RowReaders::text(raw.value(QStringLiteral("side"))), signedQty);
    const double contracts = std::abs(signedQty);
    const double openAvgPrice = number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgEntryPx")});
    const double currentPrice = number(raw, {QStringLiteral("markPx"), QStringLiteral("markPrice")});
    const double qty = contract.baseQuantity(contracts, openAvgPrice > 0 ? openAvgPrice : currentPrice);
    const double unrealizedPnl = number(raw, {QStringLiteral("upl"), QStringLiteral("unrealizedPnl")});
    const double imr = OkxRows::toDouble(raw.value(QStringLiteral("imr")));
    const double margin = imr > 0 ? imr : number(raw, {QStringLiteral("margin"), QStringLiteral("posMargin")});
    const QVariant marginModeValue = first(raw, {QStringLiteral("mgnMode"), QStringLiteral("marginMode")});
    const QString marginType = RowReaders::text(marginModeValue).toUpper();
    const bool isolated = marginType == QLatin1String("ISOLATED");
    const double marginBalance = isolated ? margin + unrealizedPnl : 0.0;
    const double maintMargin = number(raw, {QStringLiteral("mmr"), QStringLiteral("maintMargin")});
    const double notional = positiveOr(number(raw, {QStringLiteral("notionalUsd"), QStringLiteral("notional")}),
                                       currentPrice * qty);

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), QStringLiteral("SWAP"));
    row.insert(QStringLiteral("marginCoin"), RowReaders::text(raw.value(QStringLiteral("ccy"))));
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), resolvePositionSide(posSide, side));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("contracts"), contracts);
    row.insert(QStringLiteral("openAvgPrice"), openAvgPrice);
    row.insert(QStringLiteral("closePrice"), number(raw, {QStringLiteral("liqPx"), QStringLiteral("liqPrice")}));
    row.insert(QStringLiteral("currentPrice"), currentPrice);
    row.insert(QStringLiteral("unrealizedPnl"), unrealizedPnl);
    row.insert(QStringLiteral("pnlRatio"), margin > 0 ? unrealizedPnl / margin * 100 : 0.0);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("marginBalance"), marginBalance);
    row.insert(QStringLiteral("maintMargin"), maintMargin);
    row.insert(QStringLiteral("initialMargin"), number(raw, {QStringLiteral("imr"), QStringLiteral("initialMargin")}));
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("marginRatio"), marginBalance > 0 ? maintMargin / marginBalance : 0.0);
    row.insert(QStringLiteral("leverage"), number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")}));
    row.insert(QStringLiteral("marginType"), marginType);
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("takeProfitPrice"),
               number(raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"), QStringLiteral("takeProfit")}));
    row.insert(QStringLiteral("stopLossPrice"), OkxRows::toDouble(raw.value(QStringLiteral("slTriggerPx"))));
    row.insert(QStringLiteral("openTime"),
               integer(raw, {QStringLiteral("cTime"), QStringLiteral("openTime"), QStringLiteral("createdTime")}));
    row.insert(QStringLiteral("time"),
               integer(raw, {QStringLiteral("uTime"), QStringLiteral("updateTime"), QStringLiteral("cTime"),
                             QStringLiteral("openTime"), QStringLiteral("createdTime")}));
    if (previous) {
        for (const char *key : {"openAvgPrice", "closePrice", "leverage", "margin", "maintMargin", "initialMargin",
                                "notional", "openTime", "time", "takeProfitPrice", "stopLossPrice"})
            mergeIfZero(row, *previous, QLatin1String(key));
        for (const char *key : {"tpAlgoId", "tpClientAlgoId", "slAlgoId", "slClientAlgoId", "marginType"})
            mergeIfEmpty(row, *previous, QLatin1String(key));
    }
    return row;
}

QVariantMap OkxService::mapFuturesPositionHistory(const QVariantMap &raw, const OkxRows::Contract &contract)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const QString posSide = RowReaders::text(raw.value(QStringLiteral("posSide")));
    const QString sideText = text(raw, {QStringLiteral("side"), QStringLiteral("tradeSide"),
                                        QStringLiteral("closeDirection")});
    QString side = resolveSideFromPos(posSide, sideText, OkxRows::toDouble(raw.value(QStringLiteral("pos"))));
    if (side.isEmpty()) {
        const QString direction = text(raw, {QStringLiteral("direction"), QStringLiteral("dir")}).trimmed().toUpper();
        if (direction.contains(QLatin1String("SELL")) || direction.contains(QLatin1String("SHORT")))
            side = QStringLiteral("SELL");
        else if (direction.contains(QLatin1String("BUY")) || direction.contains(QLatin1String("LONG")))
            side = QStringLiteral("BUY");
    }
    const double openAvgPrice = number(raw, {QStringLiteral("openAvgPx"), QStringLiteral("avgEntryPx")});
    const double closePrice = number(raw, {QStringLiteral("closeAvgPx"), QStringLiteral("avgExitPx")});
    const double qty = contract.baseQuantity(std::abs(
                                                 number(raw, {QStringLiteral("closeTotalPos"),
                                                              QStringLiteral("closePos"), QStringLiteral("closeSz"),
                                                              QStringLiteral("sz"), QStringLiteral("qty"),
                                                              QStringLiteral("size"), QStringLiteral("pos")})),
                                             closePrice > 0 ? closePrice : openAvgPrice);
    const double realizedPnl = number(raw, {QStringLiteral("realizedPnl"), QStringLiteral("pnl"),
                                            QStringLiteral("closedPnl")});
    const double leverage = number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")});
    const double notional = positiveOr(number(raw, {QStringLiteral("notionalUsd"), QStringLiteral("notional"),
                                                    QStringLiteral("closeNotional"), QStringLiteral("closeValue"),
                                                    QStringLiteral("closeTotalPosUsd")}),
                                       (closePrice > 0 ? closePrice : openAvgPrice) * qty);
    double margin = number(raw, {QStringLiteral("imr"), QStringLiteral("initialMargin"), QStringLiteral("margin"),
                                 QStringLiteral("posMargin")});
    if (margin <= 0)
        margin = leverage > 0 && notional > 0 ? notional / leverage : 0.0;
    const double pnlRatio = margin > 0 ? realizedPnl / margin * 100 : notional > 0 ? realizedPnl / notional * 100 : 0.0;

    QString marginCoin = text(raw, {QStringLiteral("ccy"), QStringLiteral("settleCcy"), QStringLiteral("settleCoin")})
                             .trimmed()
                             .toUpper();
    if (marginCoin.isEmpty()) {
        const QString upperSymbol = symbol.trimmed().toUpper();
        for (const char *coin : {"USDC", "USDT", "USD"})
            if (upperSymbol.contains(QLatin1String(coin))) {
                marginCoin = QLatin1String(coin);
                break;
            }
    }
    const QVariant orderId = first(raw, {QStringLiteral("ordId"), QStringLiteral("orderId"), QStringLiteral("posId")});

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), resolvePositionSide(posSide, side));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("openAvgPrice"), openAvgPrice);
    row.insert(QStringLiteral("closePrice"), closePrice);
    row.insert(QStringLiteral("unrealizedPnl"), realizedPnl);
    row.insert(QStringLiteral("realizedPnl"), realizedPnl);
    row.insert(QStringLiteral("pnlRatio"), pnlRatio);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("marginCoin"), marginCoin);
    row.insert(QStringLiteral("settleCoin"), marginCoin);
    row.insert(QStringLiteral("marginType"),
               text(raw, {QStringLiteral("mgnMode"), QStringLiteral("marginMode")}).toUpper());
    row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("fully_closed_label")));
    row.insert(QStringLiteral("openTime"),
               integer(raw, {QStringLiteral("cTime"), QStringLiteral("openTime"), QStringLiteral("createdTime")}));
    row.insert(QStringLiteral("closeTime"),
               integer(raw, {QStringLiteral("uTime"), QStringLiteral("closeTime"), QStringLiteral("updatedTime")}));
    row.insert(QStringLiteral("orderId"), RowReaders::isMissing(orderId) ? QVariant(QString()) : orderId);
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), leverage);
    return row;
}

// ---- Orders ----------------------------------------------------------------

QVariantMap OkxService::mapFuturesOrder(const QVariantMap &raw, OkxFuturesOrderOptions options,
                                        const OkxRows::Contract &contract)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const QString typeText =
        text(raw, {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")}).trimmed();
    const QString planType = text(raw, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"),
                                        QStringLiteral("orderType")})
                                 .trimmed()
                                 .toLower();
    bool algoKind = options.forcePlan;
    for (const char *kind : {"trigger", "conditional", "oco", "move_order_stop"})
        algoKind = algoKind || planType.contains(QLatin1String(kind));
    const double triggerPrice = number(raw, {QStringLiteral("triggerPx"), QStringLiteral("stopPx"),
                                             QStringLiteral("triggerPrice")});
    const QString posSide = text(raw, {QStringLiteral("posSide"), QStringLiteral("positionSide")});
    const QString side = RowReaders::text(raw.value(QStringLiteral("side"))).toUpper();
    const bool isPlan = options.forcePlan || algoKind || triggerPrice > 0;
    const bool reduceOnly = RowReaders::isTruthy(raw.value(QStringLiteral("reduceOnly")));
    const bool closePosition = reduceOnly || RowReaders::isTruthy(raw.value(QStringLiteral("closePosition")));
    double price = number(raw, {QStringLiteral("px"), QStringLiteral("price"), QStringLiteral("ordPx"),
                                QStringLiteral("orderPx")});
    if (price < 0) // -1: OKX's market price
        price = 0;
    const auto [takeProfit, stopLoss] = takeProfitStopLoss(raw);
    double stopPrice = triggerPrice;
    if (triggerPrice <= 0 && algoKind)
        stopPrice = takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : triggerPrice;
    QString positionSide = resolvePositionSide(posSide, side);
    if (posSide.toUpper() == QLatin1String("NET") && closePosition) {
        // A closing order in net mode names the position it closes.
        if (side == QLatin1String("SELL"))
            positionSide = QStringLiteral("LONG");
        else if (side == QLatin1String("BUY"))
            positionSide = QStringLiteral("SHORT");
    }
    const QString status = text(raw, {QStringLiteral("state"), QStringLiteral("status"), QStringLiteral("algoStatus"),
                                      QStringLiteral("triggerState")});
    const QString algoId = text(raw, {QStringLiteral("algoId"), QStringLiteral("algoID")});
    const QString clientAlgoId = text(raw, {QStringLiteral("algoClOrdId"), QStringLiteral("clientAlgoId")});
    const QString orderId = text(raw, {QStringLiteral("ordId"), QStringLiteral("orderId")}).trimmed();
    const QString clientOrderId = text(raw, {QStringLiteral("clOrdId"), QStringLiteral("clientOrderId")}).trimmed();
    bool isTpSl = takeProfit > 0 || stopLoss > 0;
    for (const char *kind : {"conditional", "oco", "take_profit", "stop_loss"})
        isTpSl = isTpSl || planType.contains(QLatin1String(kind));
    const QStringList createFirst = {QStringLiteral("cTime"), QStringLiteral("ctime"), QStringLiteral("createdTime"),
                                     QStringLiteral("uTime"), QStringLiteral("updateTime")};
    const QStringList updateFirst = {QStringLiteral("uTime"), QStringLiteral("updateTime"), QStringLiteral("cTime"),
                                     QStringLiteral("ctime"), QStringLiteral("createdTime")};

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), QStringLiteral("SWAP"));
    row.insert(QStringLiteral("marginCoin"),
               symbol.contains(QLatin1String("USDT")) ? QStringLiteral("USDT") : QString());
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), positionSide);
    row.insert(QStringLiteral("type"), typeText.toUpper());
    row.insert(QStringLiteral("typeLabel"), orderTypeLabel(isPlan, planType.isEmpty() ? typeText : planType, price));
    if (const std::optional<int> tab = openOrderTypeTab(planType))
        row.insert(QStringLiteral("okxOpenOrderTypeTab"), *tab);
    row.insert(QStringLiteral("isAlgo"), options.forceAlgo || isPlan);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("reduceOnly"), reduceOnly);
    row.insert(QStringLiteral("closePosition"), closePosition);
    row.insert(QStringLiteral("price"), price);
    const double averagePrice = number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgPrice")});
    // An inverse contract is valued at the order's own price, else its fill or trigger price.
    const double valuedAt = price > 0 ? price : averagePrice > 0 ? averagePrice : stopPrice;
    row.insert(QStringLiteral("qty"),
               contract.baseQuantity(std::abs(number(raw, {QStringLiteral("sz"), QStringLiteral("qty")})), valuedAt));
    row.insert(QStringLiteral("executedQty"),
               contract.baseQuantity(std::abs(number(raw, {QStringLiteral("accFillSz"), QStringLiteral("fillSz")})),
                                     averagePrice > 0 ? averagePrice : valuedAt));
    row.insert(QStringLiteral("stopPrice"), stopPrice);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("attachAlgoOrds"), raw.value(QStringLiteral("attachAlgoOrds")));
    row.insert(QStringLiteral("tpOrdPx"), raw.value(QStringLiteral("tpOrdPx")));
    row.insert(QStringLiteral("slOrdPx"), raw.value(QStringLiteral("slOrdPx")));
    row.insert(QStringLiteral("isTpSl"), isTpSl);
    row.insert(QStringLiteral("status"), status.toUpper());
    row.insert(QStringLiteral("statusLabel"), orderStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(raw, options.preferCreateTime ? createFirst : updateFirst));
    row.insert(QStringLiteral("orderId"), orderId.isEmpty() ? algoId : orderId);
    row.insert(QStringLiteral("clientOrderId"), clientOrderId.isEmpty() ? clientAlgoId : clientOrderId);
    row.insert(QStringLiteral("algoId"), algoId);
    row.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
    row.insert(QStringLiteral("timeInForce"), text(raw, {QStringLiteral("tif"), QStringLiteral("timeInForce")}));
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")}));
    row.insert(QStringLiteral("marginType"), QString());
    row.insert(QStringLiteral("avgPrice"), averagePrice);
    return row;
}

bool OkxService::isSameFetchedAlgoOrder(const QVariantMap &listed, const QVariantMap &row)
{
    const QString a = RowReaders::upper(listed.value(QStringLiteral("symbol")));
    const QString b = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (a.isEmpty() || a != b)
        return false;
    return fetchedAlgoOrderIds(listed).intersects(fetchedAlgoOrderIds(row));
}

// ---- Spot orders and fills -------------------------------------------------

QString OkxService::spotAlgoGroupKey(const QVariantMap &raw)
{
    QStringList candidates{RowReaders::trimmed(raw.value(QStringLiteral("algoClOrdId"))),
                           RowReaders::trimmed(raw.value(QStringLiteral("clOrdId")))};
    for (const QVariantMap &entry : OkxRows::objectsOf(raw.value(QStringLiteral("attachAlgoOrds"))))
        candidates << RowReaders::trimmed(entry.value(QStringLiteral("attachAlgoClOrdId")));
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^A-Za-z0-9]"));
    for (const QString &candidate : candidates) {
        QString key = QString(candidate).remove(notAlphanumeric);
        if (key.size() > 32)
            key = key.right(32);
        if (!key.isEmpty())
            return key;
    }
    return {};
}

QVariantMap OkxService::mapSpotOrder(const QVariantMap &raw, OkxSpotOrderOptions options)
{
    const QVariant symbol = rawOr(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}, QVariant());
    const QString side = text(raw, {QStringLiteral("side")}).trimmed().toUpper();
    const QString type = text(raw,
                              {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")})
                             .trimmed()
                             .toUpper();
    const double explicitTrigger = number(raw, {QStringLiteral("triggerPx"), QStringLiteral("stopPx")});
    const double t0 = explicitTrigger > 0 ? explicitTrigger
                                          : number(raw, {QStringLiteral("slTriggerPx"), QStringLiteral("tpTriggerPx")});
    const double size = number(raw, {QStringLiteral("sz"), QStringLiteral("qty")});
    const double filled = number(raw,
                                 {QStringLiteral("accFillSz"), QStringLiteral("filledSz"), QStringLiteral("fillSz")});
    const double price = number(raw, {QStringLiteral("px"), QStringLiteral("orderPx"), QStringLiteral("ordPx")});
    const double orderPrice = price > 0 ? price
                                        : number(raw, {QStringLiteral("slOrdPx"), QStringLiteral("tpOrdPx"),
                                                       QStringLiteral("ordPx")});
    const double effective = price > 0 ? price : t0 > 0 ? t0 : orderPrice;
    const double fillNotional = number(raw, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional"),
                                             QStringLiteral("accFillNotionalUsd"), QStringLiteral("accFillNotional")});
    double average = number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgPrice"), QStringLiteral("fillPx")});
    if (average <= 0)
        average = filled > 0 && fillNotional > 0 ? fillNotional / filled : 0.0;
    const QString tgtCcyRead = text(raw, {QStringLiteral("tgtCcy"), QStringLiteral("targetCcy")}).trimmed().toLower();
    const QString tradeQuoteCcy = RowReaders::upper(raw.value(QStringLiteral("tradeQuoteCcy")));
    const QString symbolText = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}).trimmed().toUpper();
    const bool quoteSized = tgtCcyRead == QLatin1String("quote_ccy")
                            || isQuoteSized(quoteOf(symbolText), side, tradeQuoteCcy, orderPrice);
    const double targetAmount = number(raw, {QStringLiteral("targetCcyAmt"), QStringLiteral("notionalUsd"),
                                             QStringLiteral("notional"), QStringLiteral("ordNotional")});
    const double inputQuantity = quoteSized && targetAmount > 0 ? targetAmount : size;
    const double baseQty = quoteSized ? (effective > 0 ? inputQuantity / effective : 0.0) : size;
    const double quoteQty = targetAmount > 0            ? targetAmount
                            : quoteSized                ? inputQuantity
                            : size > 0 && effective > 0 ? size * effective
                                                        : 0.0;
    const QString planType = text(raw, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"),
                                        QStringLiteral("orderType")})
                                 .trimmed()
                                 .toLower();
    const bool isPlan = options.algo || t0 > 0 || planTypeNamesAlgo(planType);
    const auto [takeProfit,
                stopLoss] = spotTakeProfitStopLoss(raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("takeProfit"),
                                                         QStringLiteral("tpPx")});
    const double trigger = t0 > 0 ? t0 : takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : t0;
    const QString status = text(raw, {QStringLiteral("state"), QStringLiteral("status")}).trimmed().toUpper();
    const QVariant attached = raw.value(QStringLiteral("attachAlgoOrds"));
    const QStringList createFirst = {QStringLiteral("cTime"), QStringLiteral("uTime")};
    const QStringList updateFirst = {QStringLiteral("uTime"), QStringLiteral("cTime")};

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("rawSymbol"), symbol);
    row.insert(QStringLiteral("instId"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(planType.isEmpty() ? type : planType.toUpper(), attached,
                                                               isPlan, orderPrice, stopLoss, takeProfit));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("orderPrice"), orderPrice);
    row.insert(QStringLiteral("orderPx"),
               first(raw, {QStringLiteral("orderPx"), QStringLiteral("ordPx"), QStringLiteral("px")}));
    row.insert(QStringLiteral("ordPx"),
               first(raw, {QStringLiteral("ordPx"), QStringLiteral("orderPx"), QStringLiteral("px")}));
    row.insert(QStringLiteral("px"),
               first(raw, {QStringLiteral("px"), QStringLiteral("orderPx"), QStringLiteral("ordPx")}));
    for (const char *key : {"avgPrice", "avgPx", "entryPrice"})
        row.insert(QLatin1String(key), average);
    row.insert(QStringLiteral("qty"), size);
    row.insert(QStringLiteral("baseQty"), baseQty);
    row.insert(QStringLiteral("inputQuantity"), inputQuantity);
    row.insert(QStringLiteral("tgtCcy"), !tgtCcyRead.isEmpty() ? tgtCcyRead
                                         : quoteSized          ? QStringLiteral("quote_ccy")
                                                               : QString());
    row.insert(QStringLiteral("tradeQuoteCcy"), tradeQuoteCcy);
    row.insert(QStringLiteral("quantityUnit"), quoteSized ? QStringLiteral("quote") : QStringLiteral("base"));
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), quoteQty);
    row.insert(QStringLiteral("quoteExecutedQty"), fillNotional > 0              ? fillNotional
                                                   : filled > 0 && effective > 0 ? filled * effective
                                                                                 : 0.0);
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("explicitTriggerPrice"), explicitTrigger);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("attachAlgoOrds"), attached);
    for (const char *key : {"ordId", "clOrdId", "algoClOrdId", "tpOrdPx", "tpTriggerPx", "tpOrdKind", "tpTriggerPxType",
                            "slTriggerPx", "slOrdPx", "slTriggerPxType", "amendPxOnTriggerType"})
        row.insert(QLatin1String(key), raw.value(QLatin1String(key)));
    row.insert(QStringLiteral("okxTickSz"), raw.value(QStringLiteral("tickSz")));
    row.insert(QStringLiteral("tickSz"), raw.value(QStringLiteral("tickSz")));
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), spotStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(raw, options.preferCreateTime ? createFirst : updateFirst));
    // OKX sends an untriggered algo order's "ordId" and "clOrdId" empty: its ids are the algo ones.
    row.insert(QStringLiteral("orderId"),
               RowReaders::firstNonBlank(raw, {QStringLiteral("ordId"), QStringLiteral("algoId")}));
    row.insert(QStringLiteral("clientOrderId"),
               RowReaders::firstNonBlank(raw, {QStringLiteral("clOrdId"), QStringLiteral("algoClOrdId")}));
    row.insert(QStringLiteral("algoId"), rawOr(raw, {QStringLiteral("algoId")}));
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("isAlgo"), options.algo || isPlan);
    const QString groupKey = spotAlgoGroupKey(raw);
    if (!groupKey.isEmpty()) {
        row.insert(QStringLiteral("groupKey"), groupKey);
        row.insert(QStringLiteral("clientAlgoId"), rawOr(raw, {QStringLiteral("algoClOrdId")}));
    }
    if (options.historyTypeTab && *options.historyTypeTab >= 0 && *options.historyTypeTab <= 2)
        row.insert(QStringLiteral("okxHistoryTypeTab"), *options.historyTypeTab);
    if (options.historyTypeTab == 1)
        row.insert(QStringLiteral("isTpSl"), true);
    return row;
}

QVariantMap OkxService::mapSpotTrade(const QVariantMap &raw)
{
    const double price = number(raw, {QStringLiteral("fillPx"), QStringLiteral("px")});
    const double qty = number(raw, {QStringLiteral("fillSz"), QStringLiteral("sz")});
    const double notional = number(raw, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional")});
    const QString type = text(raw, {QStringLiteral("ordType"), QStringLiteral("orderType")}).trimmed().toUpper();
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(raw.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    if (!type.isEmpty())
        row.insert(QStringLiteral("typeLabel"),
                   spotOrderTypeLabel(type, raw.value(QStringLiteral("attachAlgoOrds")), false,
                                      number(raw, {QStringLiteral("px"), QStringLiteral("orderPx"),
                                                   QStringLiteral("ordPx")}),
                                      0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && price > 0 ? qty * price : 0.0);
    row.insert(QStringLiteral("fee"), std::abs(OkxRows::toDouble(raw.value(QStringLiteral("fee")))));
    row.insert(QStringLiteral("feeAsset"), rawOr(raw, {QStringLiteral("feeCcy")}));
    row.insert(QStringLiteral("time"),
               integer(raw, {QStringLiteral("fillTime"), QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"), raw.value(QStringLiteral("ordId")));
    row.insert(QStringLiteral("tradeId"), first(raw, {QStringLiteral("tradeId"), QStringLiteral("billId")}));
    return row;
}

// ---- Stream rows -----------------------------------------------------------

QVariantMap OkxService::mapSpotOrderFromWs(const QVariantMap &item, bool algoChannel)
{
    const double price = number(item, {QStringLiteral("px"), QStringLiteral("orderPx")});
    const double qty = OkxRows::toDouble(item.value(QStringLiteral("sz")));
    const double filled = OkxRows::toDouble(item.value(QStringLiteral("accFillSz")));
    const double trigger0 = number(item, {QStringLiteral("triggerPx"), QStringLiteral("slTriggerPx"),
                                          QStringLiteral("tpTriggerPx"), QStringLiteral("stopPx")});
    const QString planType = text(item, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"),
                                         QStringLiteral("tpOrdKind"), QStringLiteral("slOrdKind")})
                                 .trimmed();
    const bool isPlan = algoChannel || trigger0 > 0 || planTypeNamesAlgo(planType);
    const auto [takeProfit,
                stopLoss] = spotTakeProfitStopLoss(item, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"),
                                                          QStringLiteral("takeProfit"), QStringLiteral("tpPx")});
    const double trigger = trigger0 > 0 ? trigger0 : takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : trigger0;
    const double reference = price > 0      ? price
                             : trigger0 > 0 ? trigger0
                                            : number(item, {QStringLiteral("slOrdPx"), QStringLiteral("tpOrdPx"),
                                                            QStringLiteral("ordPx")});
    const double notional = number(item, {QStringLiteral("notionalUsd"), QStringLiteral("notional"),
                                          QStringLiteral("ordNotional")});
    const double fillNotional = number(item, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional"),
                                              QStringLiteral("accFillNotionalUsd"), QStringLiteral("accFillNotional")});
    const QString type =
        text(item, {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")}).toUpper();
    const QString status = text(item, {QStringLiteral("state"), QStringLiteral("status")}).toUpper();

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(item.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"),
               spotOrderTypeLabel(planType.isEmpty() ? type : planType.toUpper(), {}, isPlan, price, 0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && reference > 0 ? qty * reference : 0.0);
    row.insert(QStringLiteral("quoteExecutedQty"), fillNotional > 0              ? fillNotional
                                                   : filled > 0 && reference > 0 ? filled * reference
                                                                                 : 0.0);
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), orderStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(item, {QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"),
               RowReaders::firstNonBlank(item, {QStringLiteral("ordId"), QStringLiteral("algoId")}));
    row.insert(QStringLiteral("clientOrderId"),
               RowReaders::firstNonBlank(item, {QStringLiteral("clOrdId"), QStringLiteral("algoClOrdId")}));
    row.insert(QStringLiteral("algoId"), rawOr(item, {QStringLiteral("algoId")}));
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("isAlgo"), isPlan);
    return row;
}

QVariantMap OkxService::mapSpotTradeFromWs(const QVariantMap &item, bool algoChannel)
{
    const double price = OkxRows::toDouble(item.value(QStringLiteral("fillPx")));
    const double qty = OkxRows::toDouble(item.value(QStringLiteral("fillSz")));
    const double notional = number(item, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional")});
    const QString type = text(item, {QStringLiteral("ordType"), QStringLiteral("orderType")}).toUpper();
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(item.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(type, {}, algoChannel, 0, 0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && price > 0 ? qty * price : 0.0);
    // The absolute value, as in the REST fills: OKX sends a charged fee negative.
    row.insert(QStringLiteral("fee"), std::abs(OkxRows::toDouble(item.value(QStringLiteral("fee")))));
    row.insert(QStringLiteral("feeAsset"), rawOr(item, {QStringLiteral("feeCcy")}));
    row.insert(QStringLiteral("time"),
               integer(item, {QStringLiteral("fillTime"), QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"), item.value(QStringLiteral("ordId")));
    row.insert(QStringLiteral("tradeId"), first(item, {QStringLiteral("tradeId"), QStringLiteral("fillTradeId")}));
    return row;
}

// ---- Balances --------------------------------------------------------------

QList<QVariantMap> OkxService::balancesOfFrame(const QVariant &decoded)
{
    if (decoded.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap frame = decoded.toMap();
    const QString channel = RowReaders::text(
        frame.value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel")));
    if (channel != QLatin1String("account") && channel != QLatin1String("balance_and_position"))
        return {};
    const QVariantList data = frame.value(QStringLiteral("data")).toList();
    if (data.isEmpty() || data.first().typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap record = data.first().toMap();
    for (const char *key : {"details", "balData"})
        if (record.value(QLatin1String(key)).typeId() == QMetaType::QVariantList)
            return balancesOf(record.value(QLatin1String(key)));
    return {};
}

QList<QVariantMap> OkxService::balancesOfRecord(const QVariantMap &record)
{
    return balancesOf(record.value(QStringLiteral("details")));
}
