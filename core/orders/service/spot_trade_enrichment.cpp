#include "core/orders/service/spot_trade_enrichment.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_identity.h"

#include <QRegularExpression>

namespace {

void fillTextGap(QVariantMap &fill, const QVariantMap &order, const QString &key, const QStringList &sources)
{
    if (!RowReaders::isBlank(fill.value(key)))
        return;
    const QVariant source = RowReaders::firstNonBlank(order, sources);
    if (source.isValid())
        fill.insert(key, source);
}

void fillNumberGap(QVariantMap &fill, const QVariantMap &order, const QString &key, const QStringList &sources)
{
    if (RowReaders::toDouble(fill.value(key)) > 0)
        return;
    const double source = RowReaders::firstPositive(order, sources);
    if (source > 0)
        fill.insert(key, source);
}

QVariantMap enrichOne(const QVariantMap &fill, const std::optional<QVariantMap> &order)
{
    QVariantMap enriched = fill;
    if (order) {
        fillTextGap(enriched, *order, QStringLiteral("type"), {QStringLiteral("type"), QStringLiteral("orderType")});
        fillTextGap(enriched, *order, QStringLiteral("typeLabel"), {QStringLiteral("typeLabel")});
        fillTextGap(enriched, *order, QStringLiteral("side"), {QStringLiteral("side")});
        fillNumberGap(enriched, *order, QStringLiteral("price"),
                      {QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("avgPrice")});
        fillNumberGap(enriched, *order, QStringLiteral("qty"),
                      {QStringLiteral("executedQty"), QStringLiteral("filledQty"), QStringLiteral("qty"),
                       QStringLiteral("origQty")});
        fillNumberGap(enriched, *order, QStringLiteral("quoteQty"),
                      {QStringLiteral("quoteExecutedQty"), QStringLiteral("quoteQty"), QStringLiteral("orderValue"),
                       QStringLiteral("cumExecValue")});
    }
    if (RowReaders::isBlank(enriched.value(QStringLiteral("typeLabel")))) {
        const QString type = RowReaders::upper(
            RowReaders::firstPresent(enriched, {QStringLiteral("type"), QStringLiteral("orderType")}));
        if (!type.isEmpty())
            enriched.insert(QStringLiteral("typeLabel"), SpotTradeEnrichment::typeLabelByType(type));
    }
    return enriched;
}

} // namespace

QList<QVariantMap> SpotTradeEnrichment::enrich(const QList<QVariantMap> &historyOrders, const QList<QVariantMap> &fills,
                                               const QList<QVariantMap> &openOrders)
{
    if (fills.isEmpty())
        return fills;
    const Lookup lookup = buildLookup(historyOrders, openOrders);
    if (lookup.isEmpty())
        return fills;
    QList<QVariantMap> enriched;
    enriched.reserve(fills.size());
    for (const QVariantMap &fill : fills)
        enriched.append(enrichOne(fill, match(lookup, fill)));
    return enriched;
}

SpotTradeEnrichment::Lookup SpotTradeEnrichment::buildLookup(const QList<QVariantMap> &historyOrders,
                                                             const QList<QVariantMap> &openOrders)
{
    Lookup lookup;
    for (const QList<QVariantMap> *orders : {&historyOrders, &openOrders}) {
        for (const QVariantMap &order : *orders) {
            for (const QString &key : lookupKeys(order)) {
                auto existing = lookup.find(key);
                if (existing == lookup.end())
                    lookup.insert(key, order);
                else
                    *existing = OrderRowIdentity::mergeOrderRowsPreferRich(*existing, order);
            }
        }
    }
    return lookup;
}

std::optional<QVariantMap> SpotTradeEnrichment::match(const Lookup &lookup, const QVariantMap &fill)
{
    for (const QString &key : lookupKeys(fill)) {
        const auto found = lookup.constFind(key);
        if (found != lookup.constEnd())
            return *found;
    }
    return std::nullopt;
}

QString SpotTradeEnrichment::lookupSymbol(const QVariantMap &row)
{
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^A-Z0-9]"));
    QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    symbol.remove(notAlphanumeric);
    return symbol;
}

QStringList SpotTradeEnrichment::lookupKeys(const QVariantMap &row)
{
    const QString symbol = lookupSymbol(row);
    if (symbol.isEmpty())
        return {};
    QStringList keys;
    for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            keys << symbol + QLatin1Char('|') + id;
    }
    return keys;
}

QString SpotTradeEnrichment::typeLabelByType(const QString &upperType)
{
    static const QList<QPair<QString, QString>> exact{
        {QStringLiteral("MARKET"), QStringLiteral("market_label")},
        {QStringLiteral("LIMIT"), QStringLiteral("limit_label")},
        {QStringLiteral("STOP_LOSS"), QStringLiteral("market_stop_loss_label_compact")},
        {QStringLiteral("TAKE_PROFIT"), QStringLiteral("market_take_profit_label_compact")},
        {QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("limit_stop_loss_label_compact")},
        {QStringLiteral("TAKE_PROFIT_LIMIT"), QStringLiteral("limit_take_profit_label_compact")},
    };
    for (const auto &[type, key] : exact)
        if (upperType == type)
            return i18n(key);
    if (upperType.contains(QLatin1String("TRIGGER")) || upperType.contains(QLatin1String("CONDITIONAL"))
        || upperType.contains(QLatin1String("PLAN"))) {
        return i18n(upperType.contains(QLatin1String("LIMIT")) ? QStringLiteral("conditional_limit_order_label")
                                                               : QStringLiteral("conditional_market_order_label"));
    }
    return upperType;
}
