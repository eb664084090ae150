// Spot lists of BitGetService (open orders with plan orders, order history,
// fills), their row mappers, and the spot private-stream events.
#include "exchanges/bitget/bitget_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace {

QVariant first(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstPresent(row, keys);
}

double number(const QVariantMap &row, const QStringList &keys)
{
    return BitGetService::toDouble(first(row, keys));
}

QVariant orEmpty(const QVariant &value)
{
    return RowReaders::isMissing(value) ? QVariant(QString()) : value;
}

QString normalizeSpotStatus(const QVariant &status)
{
    QString text = RowReaders::upper(status);
    text.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    return text.trimmed();
}

QString spotStatusLabel(const QString &status)
{
    const QString upper = status.toUpper();
    const char *key = upper.contains(QLatin1String("PARTIAL"))   ? "partially_filled_label"
                      : upper.contains(QLatin1String("FILLED"))  ? "fully_filled_label"
                      : upper.contains(QLatin1String("CANCEL"))  ? "canceled_label"
                      : upper.contains(QLatin1String("REJECT"))  ? "rejected_label"
                      : upper.contains(QLatin1String("EXPIRE"))  ? "expired_label"
                      : upper.contains(QLatin1String("TRIGGER")) ? "triggered_label"
                                                                 : "new_label";
    return i18n(QLatin1String(key));
}

QString spotTypeLabel(const QString &type, double triggerPrice, bool plan)
{
    const bool limit = type.toUpper().contains(QLatin1String("LIMIT"));
    if (plan || triggerPrice > 0)
        return i18n(limit ? QStringLiteral("conditional_limit_order_label")
                          : QStringLiteral("conditional_market_order_label"));
    return i18n(limit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
}

bool looksLikeSpotPlanOrder(const QVariantMap &record)
{
    const QString filter = RowReaders::trimmed(record.value(QStringLiteral("orderFilter"))).toLower();
    return !RowReaders::trimmed(record.value(QStringLiteral("algoId"))).isEmpty()
           || !RowReaders::trimmed(record.value(QStringLiteral("planId"))).isEmpty()
           || filter.contains(QLatin1String("plan")) || filter.contains(QLatin1String("trigger"))
           || filter.contains(QLatin1String("algo"));
}

bool isQuoteSized(const QVariantMap &record)
{
    if (RowReaders::trimmed(record.value(QStringLiteral("planType"))).toLower() == QLatin1String("total"))
        return true;
    const QString unit = RowReaders::trimmed(
                             first(record, {QStringLiteral("sizeUnit"), QStringLiteral("szUnit"),
                                            QStringLiteral("quantityUnit"), QStringLiteral("amountUnit")}))
                             .toLower();
    for (const char *word : {"quote", "total", "usdt", "usdc"})
        if (unit.contains(QLatin1String(word)))
            return true;
    return false;
}

double spotBaseQty(const QVariantMap &record, bool quoteSized, double price)
{
    const double base = BitGetService::firstPositiveDouble(record,
                                                           {QStringLiteral("newSize"), QStringLiteral("baseSize"),
                                                            QStringLiteral("baseQty"), QStringLiteral("baseQuantity"),
                                                            QStringLiteral("quantity"), QStringLiteral("orderSize"),
                                                            QStringLiteral("orderQty"), QStringLiteral("qty")});
    if (base > 0)
        return base;
    const double size = BitGetService::firstPositiveDouble(record, {QStringLiteral("size"), QStringLiteral("sz")});
    if (!quoteSized)
        return size;
    const double amount = BitGetService::firstPositiveDouble(record,
                                                             {QStringLiteral("orderValue"),
                                                              QStringLiteral("quoteVolume"), QStringLiteral("quoteQty"),
                                                              QStringLiteral("amount"), QStringLiteral("quoteAmount"),
                                                              QStringLiteral("size")});
    return amount > 0 && price > 0 ? amount / price : size;
}

double spotQuoteQty(const QVariantMap &record, bool quoteSized, double price, double baseQty)
{
    QStringList keys{QStringLiteral("orderValue"), QStringLiteral("quoteVolume"), QStringLiteral("quoteQty"),
                     QStringLiteral("amount"),     QStringLiteral("quoteAmount"), QStringLiteral("orderAmount")};
    if (BitGetService::toDouble(record.value(QStringLiteral("newSize"))) > 0)
        keys << QStringLiteral("size");
    const double quote = BitGetService::firstPositiveDouble(record, keys);
    if (quote > 0)
        return quote;
    if (quoteSized) {
        const double size = BitGetService::firstPositiveDouble(record, {QStringLiteral("size"), QStringLiteral("sz")});
        if (size > 0)
            return size;
    }
    return baseQty > 0 && price > 0 ? baseQty * price : 0.0;
}

double spotExecutedQuoteQty(const QVariantMap &record, double executed)
{
    const double amount = BitGetService::firstPositiveDouble(record, {QStringLiteral("fillTotalAmount"),
                                                                      QStringLiteral("quoteFilledQty"),
                                                                      QStringLiteral("quoteVolume"),
                                                                      QStringLiteral("filledAmount"),
                                                                      QStringLiteral("filledTotalAmount")});
    if (amount > 0)
        return amount;
    const double price = BitGetService::firstPositiveDouble(record,
                                                            {QStringLiteral("fillPrice"), QStringLiteral("priceAvg"),
                                                             QStringLiteral("averagePrice"), QStringLiteral("avgPrice"),
                                                             QStringLiteral("price"), QStringLiteral("orderPrice"),
                                                             QStringLiteral("executePrice")});
    return executed > 0 && price > 0 ? executed * price : 0.0;
}

const QStringList kSpotPriceKeys{QStringLiteral("price"),        QStringLiteral("orderPrice"),
                                 QStringLiteral("executePrice"), QStringLiteral("orderPx"),
                                 QStringLiteral("px"),           QStringLiteral("priceAvg"),
                                 QStringLiteral("averagePrice"), QStringLiteral("avgPrice"),
                                 QStringLiteral("fillPrice"),    QStringLiteral("dealPrice")};
const QStringList kSpotTakeProfitKeys{QStringLiteral("takeProfitPrice"),
                                      QStringLiteral("presetTakeProfitPrice"),
                                      QStringLiteral("presetStopSurplusPrice"),
                                      QStringLiteral("stopSurplusTriggerPrice"),
                                      QStringLiteral("stopSurplusPrice"),
                                      QStringLiteral("takeProfitTriggerPrice"),
                                      QStringLiteral("executeTakeProfitPrice"),
                                      QStringLiteral("tpTriggerPrice"),
                                      QStringLiteral("tpPrice"),
                                      QStringLiteral("takeProfit")};
const QStringList kSpotStopLossKeys{QStringLiteral("stopLossPrice"),
                                    QStringLiteral("presetStopLossPrice"),
                                    QStringLiteral("stopLossTriggerPrice"),
                                    QStringLiteral("executeStopLossPrice"),
                                    QStringLiteral("slTriggerPrice"),
                                    QStringLiteral("slPrice"),
                                    QStringLiteral("stopLoss")};

std::optional<double> feeValue(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (const char *key : {"fee", "feeAmount", "feeAmt", "amount", "f", "d"})
            if (map.contains(QLatin1String(key)))
                if (const std::optional<double> found = feeValue(map.value(QLatin1String(key))))
                    return found;
        for (const QVariant &nested : map)
            if (const std::optional<double> found = feeValue(nested))
                return found;
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList())
            if (const std::optional<double> found = feeValue(item))
                return found;
        return std::nullopt;
    }
    if (value.typeId() != QMetaType::QString)
        if (const std::optional<double> parsed = RowReaders::number(value))
            return std::isfinite(*parsed) ? parsed : std::nullopt;
    const QString text = RowReaders::trimmed(value);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (ok && std::isfinite(parsed))
        return parsed;
    static const QRegularExpression pattern(QStringLiteral(R"([-+]?\d*\.?\d+(?:[eE][-+]?\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? std::optional<double>(match.captured(0).toDouble()) : std::nullopt;
}

QString feeAssetValue(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return {};
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (const char *key : {"feeCoin", "feeCcy", "feeCurrency", "coin", "currency", "ccy", "c"})
            if (map.contains(QLatin1String(key)))
                if (const QString found = feeAssetValue(map.value(QLatin1String(key))); !found.isEmpty())
                    return found;
        for (const QVariant &nested : map)
            if (const QString found = feeAssetValue(nested); !found.isEmpty())
                return found;
        return {};
    }
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList())
            if (const QString found = feeAssetValue(item); !found.isEmpty())
                return found;
        return {};
    }
    const QString text = RowReaders::text(value);
    static const QRegularExpression asset(QStringLiteral("^[A-Z][A-Z0-9]{1,15}$"));
    if (asset.match(text.trimmed().toUpper()).hasMatch())
        return text.trimmed().toUpper();
    static const QRegularExpression field(QStringLiteral(R"re("(?:c|coin|ccy|currency)"\s*:\s*"([A-Za-z0-9]+)")re"));
    const QRegularExpressionMatch match = field.match(text);
    return match.hasMatch() ? match.captured(1).trimmed().toUpper() : QString();
}

QString mergeKey(const QVariantMap &row)
{
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (!orderId.isEmpty())
        return QStringLiteral("oid:") + orderId;
    const QString clientId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    if (!clientId.isEmpty())
        return QStringLiteral("coid:") + clientId;
    return QStringLiteral("fallback:") + RowReaders::upper(row.value(QStringLiteral("symbol"))) + QLatin1Char('|')
           + RowReaders::upper(row.value(QStringLiteral("side"))) + QLatin1Char('|')
           + RowReaders::upper(row.value(QStringLiteral("type"))) + QLatin1Char('|')
           + RowReaders::trimmed(row.value(QStringLiteral("planType"))) + QLatin1Char('|')
           + RowReaders::trimmed(row.value(QStringLiteral("time")));
}

} // namespace

std::optional<double> BitGetService::parseFee(const QVariantMap &record)
{
    for (const char *key :
         {"fee", "fillFee", "tradeFee", "fees", "totalFee", "transactionFee", "feeAmount", "feeAmt", "fillFeeAmount",
          "makerFee", "takerFee", "feeDetail", "fillFeeDetail", "newFees", "deduction"})
        if (const std::optional<double> fee = feeValue(record.value(QLatin1String(key))))
            return fee;
    return std::nullopt;
}

QString BitGetService::parseFeeAsset(const QVariantMap &record)
{
    for (const char *key : {"feeCoin", "feeCcy", "feeCurrency", "fillFeeCoin", "commissionAsset", "feeDetail",
                            "fillFeeDetail", "newFees", "deduction"})
        if (const QString asset = feeAssetValue(record.value(QLatin1String(key))); !asset.isEmpty())
            return asset;
    return {};
}

QVariantMap BitGetService::mapSpotOrder(const QVariantMap &record, bool forcePlan)
{
    const QString type = RowReaders::upper(first(record, {QStringLiteral("orderType"), QStringLiteral("ordType")}));
    const double price = firstPositiveDouble(record, kSpotPriceKeys);
    const bool quoteSized = isQuoteSized(record);
    const double baseQty = spotBaseQty(record, quoteSized, price);
    const double executed = number(record, {QStringLiteral("baseVolume"), QStringLiteral("fillQuantity"),
                                            QStringLiteral("filledQty")});
    const QString planType = RowReaders::trimmed(record.value(QStringLiteral("planType")));
    const bool plan = forcePlan || RowReaders::flag(record, QStringLiteral("isPlan")) || !planType.isEmpty()
                      || looksLikeSpotPlanOrder(record);
    const double trigger = plan ? number(record, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}) : 0.0;
    const QString status = normalizeSpotStatus(first(record, {QStringLiteral("status"), QStringLiteral("state")}));
    return finiteRow({
        {QStringLiteral("symbol"), orEmpty(record.value(QStringLiteral("symbol")))},
        {QStringLiteral("side"), RowReaders::upper(record.value(QStringLiteral("side")))},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"), spotTypeLabel(type, trigger, plan)},
        {QStringLiteral("price"), price},
        {QStringLiteral("qty"), baseQty},
        {QStringLiteral("executedQty"), executed},
        {QStringLiteral("filledQty"), executed},
        {QStringLiteral("quoteQty"), spotQuoteQty(record, quoteSized, price, baseQty)},
        {QStringLiteral("quoteExecutedQty"), spotExecutedQuoteQty(record, executed)},
        {QStringLiteral("triggerPrice"), trigger},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("takeProfitPrice"), firstPositiveDouble(record, kSpotTakeProfitKeys)},
        {QStringLiteral("stopLossPrice"), firstPositiveDouble(record, kSpotStopLossKeys)},
        {QStringLiteral("status"), status},
        {QStringLiteral("statusLabel"), spotStatusLabel(status)},
        {QStringLiteral("time"),
         toInt(first(record, {QStringLiteral("uTime"), QStringLiteral("cTime"), QStringLiteral("updateTime")}))},
        {QStringLiteral("orderId"), orEmpty(record.value(QStringLiteral("orderId")))},
        {QStringLiteral("clientOrderId"),
         orEmpty(first(record, {QStringLiteral("clientOid"), QStringLiteral("clientOrderId")}))},
        {QStringLiteral("planType"), planType},
        {QStringLiteral("rawPlanType"), planType},
        {QStringLiteral("isPlan"), plan},
        {QStringLiteral("isAlgo"), plan},
    });
}

QVariantMap BitGetService::mapSpotTrade(const QVariantMap &record)
{
    const QString type = RowReaders::upper(first(record, {QStringLiteral("orderType"), QStringLiteral("ordType")}));
    const double price = number(record, {QStringLiteral("fillPrice"), QStringLiteral("price"),
                                         QStringLiteral("priceAvg"), QStringLiteral("averagePrice"),
                                         QStringLiteral("dealPrice"), QStringLiteral("avgPrice")});
    const double qty = number(record,
                              {QStringLiteral("fillQuantity"), QStringLiteral("fillSize"), QStringLiteral("size"),
                               QStringLiteral("quantity"), QStringLiteral("dealSize"), QStringLiteral("baseVolume"),
                               QStringLiteral("lastFillQty"), QStringLiteral("accBaseVolume")});
    const double amount = number(record, {QStringLiteral("fillTotalAmount"), QStringLiteral("quoteVolume"),
                                          QStringLiteral("amount"), QStringLiteral("quoteAmount"),
                                          QStringLiteral("filledAmount"), QStringLiteral("filledTotalAmount"),
                                          QStringLiteral("quoteFilledQty")});
    const std::optional<double> fee = parseFee(record);
    QVariantMap row{
        {QStringLiteral("symbol"), orEmpty(record.value(QStringLiteral("symbol")))},
        {QStringLiteral("side"), RowReaders::upper(record.value(QStringLiteral("side")))},
        {QStringLiteral("type"), type},
        {QStringLiteral("price"), price},
        {QStringLiteral("qty"), qty},
        {QStringLiteral("quoteQty"), amount > 0             ? amount
                                     : qty > 0 && price > 0 ? qty * price
                                                            : 0.0},
        {QStringLiteral("fee"), fee ? QVariant(*fee) : QVariant()},
        {QStringLiteral("feeAsset"), parseFeeAsset(record)},
        {QStringLiteral("time"),
         toInt(first(record, {QStringLiteral("uTime"), QStringLiteral("fillTime"), QStringLiteral("updateTime")}))},
        {QStringLiteral("orderId"), orEmpty(record.value(QStringLiteral("orderId")))},
        {QStringLiteral("tradeId"), orEmpty(first(record, {QStringLiteral("tradeId"), QStringLiteral("fillId")}))},
    };
    for (const char *key : {"feeDetail", "fillFeeDetail", "newFees", "deduction", "fees"})
        row.insert(QLatin1String(key), record.value(QLatin1String(key)));
    if (!type.isEmpty())
        row.insert(QStringLiteral("typeLabel"),
                   spotTypeLabel(type, number(record, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}),
                                 false));
    return finiteRow(row);
}

QList<QVariantMap> BitGetService::mergeSpotOpenOrders(const QList<QVariantMap> &normal, const QList<QVariantMap> &plan)
{
    QStringList keys;
    QHash<QString, QVariantMap> byKey;
    for (const QList<QVariantMap> *rows : {&normal, &plan})
        for (const QVariantMap &row : *rows) {
            const QString key = mergeKey(row);
            if (!byKey.contains(key))
                keys << key;
            byKey.insert(key, row);
        }
    QList<QVariantMap> merged;
    for (const QString &key : keys)
        merged.append(byKey.value(key));
    return merged;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    QList<QVariantMap> normal;
    QList<QVariantMap> plan;
    bool complete = true;
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array plainThenPlan{false, true};
    for (const bool forcePlan : plainThenPlan) {
        const QString path = forcePlan ? QStringLiteral("/api/v2/spot/trade/current-plan-order")
                                       : QStringLiteral("/api/v2/spot/trade/unfilled-orders");
        try {
            const std::optional<QList<QVariantMap>> records = co_await fetchOpenOrderPages(credentials, path, {});
            if (!records) {
                complete = false;
                continue;
            }
            for (const QVariantMap &record : *records)
                (forcePlan ? plan : normal).append(mapSpotOrder(record, forcePlan));
        } catch (...) {
            complete = false;
            debugPrint(QStringLiteral("Bitget fetch spot open orders(%1) error: %2\n")
                           .arg(path, formatFetchError(std::current_exception())));
        }
    }
    if (!complete)
        throw AppError(QStringLiteral("Bitget spot open orders: not every request succeeded"));
    co_return mergeSpotOpenOrders(normal, plan);
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    try {
        const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/spot/trade/history-orders"),
                                               {{QStringLiteral("limit"), QStringLiteral("100")}});
        const std::optional<QList<QVariantMap>> records = extractList(reply,
                                                                      QStringLiteral("Bitget spot order api error: "));
        if (!records)
            throw AppError(QStringLiteral("Bitget spot order history refused"));
        for (const QVariantMap &record : *records)
            rows.append(mapSpotOrder(record, false));
    } catch (...) {
        debugPrint(QStringLiteral("Bitget fetch spot order history error: %1\n")
                       .arg(formatFetchError(std::current_exception())));
        throw;
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    try {
        const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/spot/trade/fills"),
                                               {{QStringLiteral("limit"), QStringLiteral("100")}});
        const std::optional<QList<QVariantMap>> records = extractList(reply,
                                                                      QStringLiteral("Bitget spot trade api error: "));
        if (!records)
            throw AppError(QStringLiteral("Bitget spot fills refused"));
        for (const QVariantMap &record : *records)
            rows.append(mapSpotTrade(record));
    } catch (...) {
        debugPrint(QStringLiteral("Bitget fetch spot trade history error: %1\n")
                       .arg(formatFetchError(std::current_exception())));
        throw;
    }
    co_return rows;
}

// ---- Private stream ----

bool BitGetService::isActiveSpotOrderStatus(const QString &status)
{
    static const QSet<QString> active{QStringLiteral("NEW"),
                                      QStringLiteral("LIVE"),
                                      QStringLiteral("INIT"),
                                      QStringLiteral("NOT_TRIGGER"),
                                      QStringLiteral("TO_TRIGGER"),
                                      QStringLiteral("WAIT_TRIGGER"),
                                      QStringLiteral("WAITING_TRIGGER"),
                                      QStringLiteral("PARTIALLY_FILLED"),
                                      QStringLiteral("PARTIAL_FILL"),
                                      QStringLiteral("PART_FILLED"),
                                      QStringLiteral("UNTRIGGERED"),
                                      QStringLiteral("TRIGGERED")};
    return active.contains(normalizeSpotStatus(status));
}

QVariantMap BitGetService::mapSpotOrderFromWs(const QVariantMap &pushed, bool algoChannel)
{
    const bool plan = algoChannel || !RowReaders::trimmed(pushed.value(QStringLiteral("planType"))).isEmpty()
                      || looksLikeSpotPlanOrder(pushed);
    const double price = firstPositiveDouble(pushed, kSpotPriceKeys);
    const double executed = number(pushed, {QStringLiteral("fillQuantity"), QStringLiteral("filledQty"),
                                            QStringLiteral("baseVolume"), QStringLiteral("accBaseVolume")});
    const bool quoteSized = isQuoteSized(pushed);
    const double baseQty = spotBaseQty(pushed, quoteSized, price);
    const QString type = RowReaders::upper(first(pushed, {QStringLiteral("orderType"), QStringLiteral("ordType")}));
    const double trigger = plan ? number(pushed, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}) : 0.0;
    const QString status = normalizeSpotStatus(first(pushed, {QStringLiteral("status"), QStringLiteral("state")}));
    return finiteRow({
        {QStringLiteral("symbol"), orEmpty(first(pushed, {QStringLiteral("symbol"), QStringLiteral("instId")}))},
        {QStringLiteral("side"), RowReaders::upper(pushed.value(QStringLiteral("side")))},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"), spotTypeLabel(type, 0, plan)},
        {QStringLiteral("price"), price},
        {QStringLiteral("qty"), baseQty},
        {QStringLiteral("executedQty"), executed},
        {QStringLiteral("filledQty"), executed},
        {QStringLiteral("quoteQty"), spotQuoteQty(pushed, quoteSized, price, baseQty)},
        {QStringLiteral("quoteExecutedQty"), spotExecutedQuoteQty(pushed, executed)},
        {QStringLiteral("triggerPrice"), trigger},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("takeProfitPrice"), firstPositiveDouble(pushed, kSpotTakeProfitKeys)},
        {QStringLiteral("stopLossPrice"), firstPositiveDouble(pushed, kSpotStopLossKeys)},
        {QStringLiteral("status"), status},
        {QStringLiteral("statusLabel"), orderStatusLabel(status)},
        {QStringLiteral("time"),
         toInt(first(pushed, {QStringLiteral("uTime"), QStringLiteral("cTime"), QStringLiteral("updateTime")}))},
        {QStringLiteral("orderId"), orEmpty(pushed.value(QStringLiteral("orderId")))},
        {QStringLiteral("clientOrderId"),
         orEmpty(first(pushed, {QStringLiteral("clientOid"), QStringLiteral("clientOrderId")}))},
        {QStringLiteral("planType"), orEmpty(pushed.value(QStringLiteral("planType")))},
        {QStringLiteral("isPlan"), plan},
    });
}

QVariantMap BitGetService::mapSpotTradeFromWs(const QVariantMap &pushed)
{
    const double qty = number(pushed, {QStringLiteral("fillQuantity"), QStringLiteral("fillSize"),
                                       QStringLiteral("lastFillQty"), QStringLiteral("baseVolume"),
                                       QStringLiteral("accBaseVolume")});
    const double price = number(pushed, {QStringLiteral("fillPrice"), QStringLiteral("priceAvg"),
                                         QStringLiteral("avgPrice"), QStringLiteral("price")});
    const double amount = number(pushed, {QStringLiteral("fillTotalAmount"), QStringLiteral("quoteVolume"),
                                          QStringLiteral("filledTotalAmount"), QStringLiteral("quoteFilledQty")});
    const QString type = RowReaders::upper(first(pushed, {QStringLiteral("orderType"), QStringLiteral("ordType")}));
    const QVariant feeAsset = first(pushed, {QStringLiteral("feeCoin"), QStringLiteral("feeCcy"),
                                             QStringLiteral("feeCurrency"), QStringLiteral("fillFeeCoin")});
    QVariantMap row{
        {QStringLiteral("symbol"), orEmpty(first(pushed, {QStringLiteral("symbol"), QStringLiteral("instId")}))},
        {QStringLiteral("side"), RowReaders::upper(pushed.value(QStringLiteral("side")))},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"), spotTypeLabel(type, 0, false)},
        {QStringLiteral("price"), price},
        {QStringLiteral("qty"), qty},
        {QStringLiteral("quoteQty"), amount > 0             ? amount
                                     : qty > 0 && price > 0 ? qty * price
                                                            : 0.0},
        {QStringLiteral("fee"),
         number(pushed, {QStringLiteral("fee"), QStringLiteral("fillFee"), QStringLiteral("transactionFee"),
                         QStringLiteral("tradeFee"), QStringLiteral("fees"), QStringLiteral("totalFee"),
                         QStringLiteral("feeAmount"), QStringLiteral("feeAmt")})},
        {QStringLiteral("feeAsset"), RowReaders::text(feeAsset)},
        {QStringLiteral("time"),
         toInt(first(pushed, {QStringLiteral("uTime"), QStringLiteral("fillTime"), QStringLiteral("updateTime")}))},
        {QStringLiteral("orderId"), orEmpty(pushed.value(QStringLiteral("orderId")))},
        {QStringLiteral("tradeId"), orEmpty(first(pushed, {QStringLiteral("tradeId"), QStringLiteral("fillId")}))},
    };
    for (const char *key : {"feeDetail", "fillFeeDetail", "newFees", "deduction"})
        row.insert(QLatin1String(key), pushed.value(QLatin1String(key)));
    return finiteRow(row);
}

namespace {

// Whether a locally amended open order (the replacement of a cancel-and-replace)
// stands for the order a push ended, so that the push leaves it in place.
bool hasOptimisticAmendRow(const QString &accountKey, const OrderService &orders, const QVariantMap &pushed)
{
    const QString id = RowReaders::trimmed(pushed.value(QStringLiteral("orderId")));
    const QString clientId = RowReaders::trimmed(pushed.value(QStringLiteral("clientOrderId")));
    const QString symbol = RowReaders::upper(first(pushed, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
    const QString side = RowReaders::upper(pushed.value(QStringLiteral("side")));
    const QString type = RowReaders::upper(pushed.value(QStringLiteral("type")));
    const double price = number(pushed, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                         QStringLiteral("executePrice")});
    const double qty = BitGetService::toDouble(pushed.value(QStringLiteral("qty")));
    for (const QVariantMap &row : orders.spotOpenOrders.value()) {
        if (RowReaders::upper(row.value(QStringLiteral("platform"))) != QLatin1String("BITGET")
            || !AccountKeyUtils::keysReferToSameAccount(RowReaders::trimmed(row.value(QStringLiteral("accountKey"))),
                                                        accountKey, BitGetService::platformName(),
                                                        BitGetService::platformName())
            || !RowReaders::flag(row, QStringLiteral("__localOptimisticAmend")))
            continue;
        if ((!id.isEmpty() && id == RowReaders::trimmed(row.value(QStringLiteral("orderId"))))
            || (!clientId.isEmpty() && clientId == RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")))))
            return true;
        if (symbol.isEmpty()
            || symbol != RowReaders::upper(first(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")})))
            continue;
        const QString rowSide = RowReaders::upper(row.value(QStringLiteral("side")));
        const QString rowType = RowReaders::upper(row.value(QStringLiteral("type")));
        if ((!side.isEmpty() && !rowSide.isEmpty() && side != rowSide)
            || (!type.isEmpty() && !rowType.isEmpty() && type != rowType))
            continue;
        const double rowPrice = number(row,
                                       {QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("px")});
        if (price > 0 && rowPrice > 0 && std::abs(price - rowPrice) > 1e-8)
            continue;
        const double rowQty = BitGetService::toDouble(row.value(QStringLiteral("qty")));
        if (qty > 0 && rowQty > 0 && std::abs(qty - rowQty) > 1e-8)
            continue;
        return true;
    }
    return false;
}

} // namespace

void BitGetService::handleSpotUserWsEvent(const QString &accountKey, const QString &channel,
                                          const QList<QVariantMap> &items, OrderService &orders)
{
    if (items.isEmpty() || (channel != QLatin1String("orders") && channel != QLatin1String("orders-algo")))
        return;
    const QString label = orders.wsResolveAccountLabel(accountKey);
    const auto decorate = [&](const QVariantMap &row) {
        return orders.wsDecorateOrders({row}, accountKey, label, platformName()).first();
    };
    for (const QVariantMap &item : items) {
        const QVariantMap row = decorate(mapSpotOrderFromWs(item, channel == QLatin1String("orders-algo")));
        if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status"))))) {
            orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
        } else {
            if (!hasOptimisticAmendRow(accountKey, orders, row))
                orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
        }
        const double fill = toDouble(first(item, {QStringLiteral("fillQuantity"), QStringLiteral("fillSize"),
                                                  QStringLiteral("lastFillQty"), QStringLiteral("baseVolume")}));
        if (fill > 0)
            orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                          decorate(mapSpotTradeFromWs(item)));
    }
}
