#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The first signed decimal number in a value ("12.5 USDT" gives 12.5).
std::optional<double> parseNumeric(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return RowReaders::number(value);
    static const QRegularExpression pattern(QStringLiteral("[+-]?\\d*\\.?\\d+"));
    const QRegularExpressionMatch match = pattern.match(value.toString().trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured().toDouble();
}

QString balanceAsset(const QVariantMap &entry)
{
    return RowReaders::upper(RowReaders::firstPresent(entry, {QStringLiteral("asset"), QStringLiteral("symbol"),
                                                              QStringLiteral("currency")}));
}

bool isMarginAsset(const QString &asset)
{
    return asset == QLatin1String("USDT") || asset == QLatin1String("USDC");
}

// The amount of the account's margin asset: USDT, else USDC. A bare number
// or text, or an entry without an asset, is taken as that amount; an entry
// of another asset never is.
double marginBalance(const QVariant &balance)
{
    const auto positive = [](std::optional<double> amount) { return amount && *amount > 0 ? *amount : 0.0; };
    if (balance.typeId() == QMetaType::QVariantMap || balance.typeId() == QMetaType::QVariantHash) {
        const QVariantMap entry = balance.toMap();
        const QString asset = balanceAsset(entry);
        if (!asset.isEmpty() && !isMarginAsset(asset))
            return 0;
        return positive(
            parseNumeric(RowReaders::firstPresent(entry, {QStringLiteral("amount"), QStringLiteral("balance")})));
    }
    if (balance.typeId() == QMetaType::QVariantList) {
        double usdc = 0, unnamed = 0;
        for (const QVariant &item : balance.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = item.toMap();
            const double amount = positive(
                parseNumeric(RowReaders::firstPresent(entry, {QStringLiteral("amount"), QStringLiteral("balance"),
                                                              QStringLiteral("total")})));
            const QString asset = balanceAsset(entry);
            if (amount <= 0)
                continue;
            if (asset == QLatin1String("USDT"))
                return amount;
            if (asset == QLatin1String("USDC") && usdc <= 0)
                usdc = amount;
            if (asset.isEmpty() && unnamed <= 0)
                unnamed = amount;
        }
        return usdc > 0 ? usdc : unnamed;
    }
    return positive(parseNumeric(balance));
}

// The balance of the account's margin asset (USDT, else USDC); 0 when neither.
double accountBalance(const OrderService &orders, const QString &accountKey)
{
    if (accountKey.isEmpty())
        return 0;
    const auto account = orders.findAccount(accountKey);
    return account ? marginBalance(account->value(QStringLiteral("balance"))) : 0.0;
}

} // namespace

void OrderService::updatePositionPrice(const QString &platform, const QString &symbol, double price)
{
    const QString upperSymbol = symbol.trimmed().toUpper();
    if (upperSymbol.isEmpty() || !(price > 0) || !std::isfinite(price))
        return;
    m_pricing.rememberClose(upperSymbol, price);

    // Only the rows of the candle stream's exchange take its price.
    const QString platformKey = platform.trimmed().toUpper();
    const QList<QVariantMap> &rows = futuresPositions.value();
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString rowPlatform = OrderRowKeys::platformOf(rows[i]);
        if (rowPlatform == platformKey && PositionPricing::pricesFromCandles(rowPlatform)
            && RowReaders::text(rows[i].value(QStringLiteral("symbol"))).toUpper() == upperSymbol)
            matches.append(i);
    }
    if (matches.isEmpty())
        return;
    futuresPositions.mutate([&](QList<QVariantMap> &list) {
        for (const qsizetype index : matches) {
            QVariantMap row = list[index];
            PositionPricing::applyPrice(row, price);
            wsApplyEquityMarginRatio(row, RowReaders::text(row.value(QStringLiteral("accountKey"))));
            list[index] = row;
        }
    });
}

void OrderService::keepPositionsPriced(const QString &symbol)
{
    const QString released = GeneralUtils::normalizeSymbolPair(symbol);
    for (const QVariantMap &row : futuresPositions.value()) {
        const QString rowSymbol = RowReaders::text(row.value(QStringLiteral("symbol")));
        if (GeneralUtils::normalizeSymbolPair(rowSymbol) == released)
            m_pricing.ensureSubscribed(OrderRowKeys::platformOf(row), rowSymbol);
    }
}

void OrderService::resubscribePositionPricing()
{
    m_pricing.forgetSubscriptions();
    for (const QVariantMap &row : futuresPositions.value())
        m_pricing.ensureSubscribed(OrderRowKeys::platformOf(row),
                                   RowReaders::text(row.value(QStringLiteral("symbol"))));
}

QList<QVariantMap> OrderService::buildDecoratedFuturesPositions(const QList<QVariantMap> &rows,
                                                                const QString &accountKey, const QString &accountLabel,
                                                                const QString &platform, bool priceFromStream)
{
    const QString platformKey = platform.trimmed().toUpper();
    PositionTpSlCaptures captured;
    if (OrderPolicies::of(platformKey)->preservesTpSlWhenMissing()) {
        QList<QVariantMap> current;
        for (const QVariantMap &row : futuresPositions.value())
            if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey)
                current.append(row);
        captured = PositionTpSl::capture(current);
    }

    QList<QVariantMap> decorated = OrderRowIdentity::decorateOrders(rows, accountKey, accountLabel, platform);
    for (QVariantMap &row : decorated) {
        const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
        if (!symbol.isEmpty() && priceFromStream) {
            m_pricing.ensureSubscribed(platform, symbol);
            const std::optional<double> close = m_pricing.lastClose(symbol);
            if (close && *close > 0 && std::isfinite(*close))
                PositionPricing::applyPrice(row, *close);
        }
        wsApplyEquityMarginRatio(row, accountKey);
    }
    if (!captured.isEmpty())
        restoreExistingPositionTpSlIfMissing(decorated, accountKey, captured);
    return decorated;
}

void OrderService::wsApplyEquityMarginRatio(QVariantMap &row, const QString &accountKey) const
{
    const double balance = accountBalance(*this, accountKey);
    if (!(balance > 0))
        return;
    const double maintMargin = RowReaders::toDouble(row.value(QStringLiteral("maintMargin")));
    const double margin = maintMargin > 0 ? maintMargin : RowReaders::toDouble(row.value(QStringLiteral("margin")));
    if (!(margin > 0))
        return;
    const double equity = balance + RowReaders::toDouble(row.value(QStringLiteral("unrealizedPnl")));
    if (equity > 0)
        row.insert(QStringLiteral("marginRatio"), margin / equity);
}
