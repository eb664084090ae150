#include "exchanges/binance/orders/binance_spot_trigger_rows.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/binance/orders/binance_trading_row_policy.h"

#include <algorithm>

namespace {

const QString kBinance = QStringLiteral("BINANCE");
const QString kPlaceholder = QStringLiteral("__preserveDuringTradeLineResubmit");

QString rowType(const QVariantMap &row)
{
    return RowReaders::upper(RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")}));
}

} // namespace

bool BinanceSpotTriggerRows::isTriggerTradeLineRow(const QVariantMap &row)
{
    if (RowReaders::flag(row, QStringLiteral("binanceSpotOrderList")))
        return false;
    static const QSet<QString> triggerTypes{QStringLiteral("STOP_MARKET"),     QStringLiteral("TAKE_PROFIT_MARKET"),
                                            QStringLiteral("STOP_LOSS"),       QStringLiteral("TAKE_PROFIT"),
                                            QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT")};
    if (triggerTypes.contains(rowType(row)))
        return true;
    return OrderRowPrices::openOrderTriggerPriceForModify(row) > 0
           && (RowReaders::flag(row, QStringLiteral("isPlan")) || RowReaders::flag(row, QStringLiteral("isAlgo")));
}

QSet<QString> BinanceSpotTriggerRows::serverIdentityTokens(const QVariantMap &row)
{
    QSet<QString> ids;
    for (const char *key : {"orderId", "ordId", "clientOrderId", "clOrdId"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

QString BinanceSpotTriggerRows::logicalSlotToken(const QVariantMap &row)
{
    if (OrderRowKeys::platformOf(row) != kBinance || !isTriggerTradeLineRow(row))
        return {};
    const QString symbol = RowReaders::rowSymbolPair(row).toUpper();
    if (symbol.isEmpty())
        return {};
    const QString type = rowType(row);
    const double quantity = RowReaders::firstPositive(row, {QStringLiteral("baseQty"), QStringLiteral("qty"),
                                                            QStringLiteral("origQty"), QStringLiteral("quantity"),
                                                            QStringLiteral("inputQuantity")});
    // The trade lines key a Binance spot trigger by the same six fields
    // (prefixed "group:"), so a line's group key meets its row's slot.
    return QStringList{QStringLiteral("binance-spot-trigger-slot"),
                       symbol,
                       RowReaders::upper(row.value(QStringLiteral("side"))),
                       type.isEmpty() ? QStringLiteral("TRIGGER") : type,
                       BinanceTradingRowPolicy::slotNumber(quantity),
                       BinanceTradingRowPolicy::slotNumber(OrderRowPrices::openOrderPriceForModify(row))}
        .join(QLatin1Char(':'));
}

QSet<QString> BinanceSpotTriggerRows::identityTokens(const QVariantMap &row)
{
    QSet<QString> tokens;
    for (const char *key :
         {"groupKey", "clientAlgoId", "algoClOrdId", "clOrdId", "clientOrderId", "algoId", "ordId", "orderId"}) {
        const QString token = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (token.isEmpty())
            continue;
        tokens.insert(token);
        if (token.startsWith(QLatin1String("group:")))
            tokens.insert(token.mid(6));
    }
    const QString slot = logicalSlotToken(row);
    if (!slot.isEmpty())
        tokens.insert(slot);
    return tokens;
}

bool BinanceSpotTriggerRows::isSameTradeLineSlot(const QVariantMap &row, const QSet<QString> &tokens,
                                                 const QString &symbol)
{
    return OrderRowKeys::platformOf(row) == kBinance && RowReaders::rowSymbolPair(row).toUpper() == symbol
           && isTriggerTradeLineRow(row) && identityTokens(row).intersects(tokens);
}

bool BinanceSpotTriggerRows::hasDifferentServerIdentity(const QVariantMap &a, const QVariantMap &b)
{
    const QSet<QString> left = serverIdentityTokens(a);
    const QSet<QString> right = serverIdentityTokens(b);
    return !left.isEmpty() && !right.isEmpty() && left != right;
}

bool BinanceSpotTriggerRows::sharesAnyServerIdentity(const QVariantMap &candidate, const QVariantMap &reference)
{
    return serverIdentityTokens(candidate).intersects(serverIdentityTokens(reference));
}

bool BinanceSpotTriggerRows::sharesAnyIdentity(const QVariantMap &candidate, const QVariantMap &reference)
{
    return identityTokens(candidate).intersects(identityTokens(reference));
}

qint64 BinanceSpotTriggerRows::winnerScore(const QVariantMap &candidate, const QVariantMap &reference)
{
    const bool sharesServerId = sharesAnyServerIdentity(candidate, reference);
    qint64 total = 0;
    if (RowReaders::flag(candidate, QStringLiteral("__localOptimisticAmend")))
        total += 1'000'000;
    if (sharesServerId)
        total += 500'000;
    else if (RowReaders::flag(candidate, kPlaceholder))
        total -= 250'000;
    if (sharesAnyIdentity(candidate, reference))
        total += 100'000;
    return total + std::clamp<qint64>(RowReaders::rowTimeMs(candidate), 0, 999'999);
}

QString BinanceSpotTriggerRows::mainTradeLineGroupKey(const QVariantMap &row)
{
    return RowReaders::firstNonEmptyText(row, {QStringLiteral("groupKey"), QStringLiteral("clientAlgoId"),
                                               QStringLiteral("algoClOrdId"), QStringLiteral("clOrdId"),
                                               QStringLiteral("clientOrderId"), QStringLiteral("algoId"),
                                               QStringLiteral("ordId"), QStringLiteral("orderId")});
}

std::optional<QList<QVariantMap>> BinanceSpotTriggerRows::collapseSlot(const QList<QVariantMap> &accountRows,
                                                                       const QVariantMap &newRow,
                                                                       const QVariantMap &oldRow,
                                                                       const QString &groupKey)
{
    QSet<QString> tokens = identityTokens(oldRow) + identityTokens(newRow);
    if (!groupKey.trimmed().isEmpty())
        tokens.insert(groupKey.trimmed());
    const QString symbol = RowReaders::rowSymbolPair(newRow).toUpper();
    if (tokens.isEmpty() || symbol.isEmpty())
        return std::nullopt;
    QList<qsizetype> matched;
    for (qsizetype i = 0; i < accountRows.size(); ++i)
        if (isSameTradeLineSlot(accountRows[i], tokens, symbol))
            matched.append(i);
    if (matched.size() < 2)
        return std::nullopt;
    // Equal scores keep the earlier row.
    qsizetype winner = matched.first();
    qint64 best = winnerScore(accountRows[winner], newRow);
    for (qsizetype index : matched) {
        const qint64 score = winnerScore(accountRows[index], newRow);
        if (score > best) {
            best = score;
            winner = index;
        }
    }
    QList<QVariantMap> kept;
    for (qsizetype i = 0; i < accountRows.size(); ++i)
        if (i == winner || !matched.contains(i))
            kept.append(accountRows[i]);
    return kept;
}

qint64 BinanceSpotTriggerRows::score(const QVariantMap &row)
{
    qint64 total = 0;
    if (RowReaders::flag(row, QStringLiteral("__localOptimisticAmend")))
        total += 1'000'000;
    if (RowReaders::flag(row, QStringLiteral("__localOptimisticSubmit")))
        total += 500'000;
    if (RowReaders::flag(row, kPlaceholder))
        total += 250'000;
    return total + std::clamp<qint64>(RowReaders::rowTimeMs(row), 0, 999'999);
}

bool BinanceSpotTriggerRows::shouldPreferCandidate(const QVariantMap &winner, const QVariantMap &candidate)
{
    const bool winnerIsPlaceholder = RowReaders::flag(winner, kPlaceholder);
    const bool candidateIsPlaceholder = RowReaders::flag(candidate, kPlaceholder);
    if (hasDifferentServerIdentity(winner, candidate) && winnerIsPlaceholder != candidateIsPlaceholder)
        return !candidateIsPlaceholder;
    return score(candidate) >= score(winner);
}

QList<QVariantMap> BinanceSpotTriggerRows::deduplicateOpenOrders(const QList<QVariantMap> &rows)
{
    struct Group {
        QSet<QString> tokens;
        QVariantMap winner;
    };
    QList<QVariantMap> others;
    QList<Group> groups;
    for (const QVariantMap &row : rows) {
        const QSet<QString> tokens = (OrderRowKeys::platformOf(row) == kBinance && isTriggerTradeLineRow(row))
                                         ? identityTokens(row)
                                         : QSet<QString>();
        if (tokens.isEmpty()) {
            others.append(row);
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group &candidate) { return candidate.tokens.intersects(tokens); });
        if (group == groups.end()) {
            groups.append(Group{tokens, row});
            continue;
        }
        group->tokens.unite(tokens);
        if (shouldPreferCandidate(group->winner, row))
            group->winner = row;
    }
    for (const Group &group : groups)
        others.append(group.winner);
    return others;
}
