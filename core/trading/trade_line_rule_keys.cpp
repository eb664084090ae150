// Keys, matching and scoring of TradeLineRuleSupport.
#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/trading/trade_line_rule_support.h"
#include "core/trading/trading_row_policy.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString textOf(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys));
}

// The ids a row may be known by after its group key, most specific first.
QStringList identifierTexts(const QVariantMap &row)
{
    return {textOf(row, {key("clientAlgoId"), key("algoClOrdId")}), RowReaders::trimmed(row.value(key("clOrdId"))),
            RowReaders::trimmed(row.value(key("clientOrderId"))),   RowReaders::trimmed(row.value(key("algoId"))),
            RowReaders::trimmed(row.value(key("ordId"))),           RowReaders::trimmed(row.value(key("orderId")))};
}

QString groupKeyFromToken(const QString &token)
{
    return token.isEmpty() ? QString() : QStringLiteral("group:") + token;
}

QString rawText(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::text(RowReaders::firstPresent(row, keys));
}

// Shortest decimal form with at least one decimal (65000.0).
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

double linePriceOf(const QVariantMap &row, LumtraTradeLineType type)
{
    switch (type) {
    case LumtraTradeLineType::entry:
        return TradeLineRuleSupport::resolveEntryPrice(row);
    case LumtraTradeLineType::takeProfit:
        return TradeLineRuleSupport::resolveTakeProfitPrice(row);
    case LumtraTradeLineType::stopLoss:
        return TradeLineRuleSupport::resolveStopLossPrice(row);
    case LumtraTradeLineType::limitOrder:
        return TradeLineRuleSupport::resolveOrderPrice(row);
    }
    return 0;
}

bool labelHasSideWord(const QString &label, const QStringList &words)
{
    for (const QString &word : words) {
        const QString trimmed = word.trimmed();
        if (!trimmed.isEmpty() && label.contains(QLatin1Char('(') + trimmed + QLatin1Char(')')))
            return true;
    }
    return false;
}

} // namespace

QString TradeLineRuleSupport::normalizeConstraintGroupToken(const QString &text)
{
    QString token = text.trimmed();
    while (token.startsWith(QLatin1String("group:")) || token.startsWith(QLatin1String("order:")))
        token = token.mid(6).trimmed();
    if (token.isEmpty())
        return {};
    for (const char *suffix : {"_tp", "_sl", "_main"}) {
        if (token.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
            token.chop(static_cast<int>(qstrlen(suffix)));
            break;
        }
    }
    return token.trimmed();
}

QString TradeLineRuleSupport::normalizeConstraintGroupKey(const QString &groupKey)
{
    return groupKeyFromToken(normalizeConstraintGroupToken(groupKey));
}

QString TradeLineRuleSupport::resolveTradeLineConstraintGroupKey(const QVariantMap &row)
{
    const QString slotKey = resolveSpotTriggerSlotGroupKey(row);
    if (!slotKey.isEmpty())
        return slotKey;
    const QString groupKey = RowReaders::trimmed(row.value(key("groupKey")));
    // A row's own (even degenerate) group key never falls back to its ids.
    if (!groupKey.isEmpty())
        return groupKeyFromToken(normalizeConstraintGroupToken(groupKey));
    for (const QString &id : identifierTexts(row)) {
        if (!id.isEmpty())
            return groupKeyFromToken(normalizeConstraintGroupToken(id));
    }
    return {};
}

QStringList TradeLineRuleSupport::resolveTradeLineConstraintGroupKeyAliases(const QVariantMap &row)
{
    QStringList aliases;
    const auto add = [&aliases](const QString &text) {
        const QString token = normalizeConstraintGroupToken(text);
        if (!token.isEmpty() && !aliases.contains(token))
            aliases.append(token);
    };
    add(resolveSpotTriggerSlotGroupKey(row));
    add(RowReaders::trimmed(row.value(key("groupKey"))));
    for (const QString &id : identifierTexts(row))
        add(id);
    return aliases;
}

bool TradeLineRuleSupport::matchesConstraintGroupKeyForRow(const QString &groupKey, const QVariantMap &row)
{
    const QString token = normalizeConstraintGroupToken(groupKey);
    return !token.isEmpty() && resolveTradeLineConstraintGroupKeyAliases(row).contains(token);
}

QString TradeLineRuleSupport::resolvePositionTradeLineConstraintGroupKey(const QVariantMap &row)
{
    const QString symbol = RowReaders::normalizeSymbolPair(row.value(key("symbol")));
    if (symbol.isEmpty())
        return {};
    const QString tag = resolveSideTag(row).trimmed();
    const QString side = isLongSideTag(tag)    ? QStringLiteral("LONG")
                         : isShortSideTag(tag) ? QStringLiteral("SHORT")
                                               : tag.toUpper();
    return QStringLiteral("position:") + symbol + (side.isEmpty() ? QString() : QLatin1Char(':') + side);
}

QString TradeLineRuleSupport::resolveSpotTriggerSlotGroupKey(const QVariantMap &row)
{
    return TradingRowPolicies::ofRow(row)->spotTriggerSlotKey(row);
}

QString TradeLineRuleSupport::resolveAccountKey(const QVariantMap &rowOrAccount)
{
    const QString accountKey = RowReaders::trimmed(rowOrAccount.value(key("accountKey")));
    if (!accountKey.isEmpty())
        return accountKey;
    const QString id = RowReaders::trimmed(rowOrAccount.value(key("id")));
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    const QString platform = RowReaders::trimmed(rowOrAccount.value(key("platform")));
    const QString name = textOf(rowOrAccount, {key("name"), key("account")});
    if (platform.isEmpty() && name.isEmpty())
        return {};
    return platform + QStringLiteral("::") + name;
}

bool TradeLineRuleSupport::matchesAccount(const QVariantMap &row, const QString &accountKey)
{
    const QString rowKey = resolveAccountKey(row);
    if (rowKey == accountKey)
        return !rowKey.isEmpty();
    if (rowKey.isEmpty())
        return false;
    return rowKey.trimmed().toUpper() == accountKey.trimmed().toUpper()
           || AccountKeyUtils::keysReferToSameAccount(rowKey, accountKey,
                                                      RowReaders::trimmed(row.value(key("platform"))));
}

bool TradeLineRuleSupport::matchesSymbol(const QVariantMap &row, const QString &normalizedSymbol)
{
    const QVariant symbol = RowReaders::firstPresent(row,
                                                     {key("symbol"), key("rawSymbol"), key("instId"),
                                                      key("contractCode"), key("contract_code"), key("orderSymbol")});
    return RowReaders::normalizeSymbolPair(symbol) == normalizedSymbol;
}

QString TradeLineRuleSupport::resolveFuturesMode(const QVariantMap &row)
{
    const QString mode = RowReaders::upper(RowReaders::firstPresent(row, {key("mode"), key("productType")}));
    if (mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC")))
        return QStringLiteral("USDT");
    if (mode.contains(QLatin1String("COIN")) || mode.contains(QLatin1String("INVERSE")))
        return QStringLiteral("COIN");
    const QString symbol = RowReaders::upper(row.value(key("symbol")));
    if (symbol.contains(QLatin1String("USDT")) || symbol.contains(QLatin1String("USDC")))
        return QStringLiteral("USDT");
    return symbol.isEmpty() ? QString() : QStringLiteral("COIN");
}

bool TradeLineRuleSupport::matchesFuturesMode(const QVariantMap &row, const QString &mode)
{
    const QString rowMode = resolveFuturesMode(row);
    return mode.isEmpty() || rowMode.isEmpty() || rowMode == mode;
}

bool TradeLineRuleSupport::matchesTradeLineByOrder(const QVariantMap &row, const LumtraTradeLine &line)
{
    const QString groupKey = normalizeConstraintGroupKey(line.groupKey().trimmed());
    if (!groupKey.isEmpty() && !matchesConstraintGroupKeyForRow(groupKey, row))
        return false;
    const double price = linePriceOf(row, line.type());
    return price > 0 && isNearPrice(price, line.price());
}

bool TradeLineRuleSupport::isNearPrice(double a, double b)
{
    const double difference = std::abs(a - b);
    if (std::isnan(difference))
        return false;
    return difference <= std::max(1e-6 * std::max(std::abs(a), std::abs(b)), 1e-8);
}

bool TradeLineRuleSupport::matchesTradeLineSideTag(const QVariantMap &row, const LumtraTradeLine &line)
{
    const QString label = line.label().trimmed();
    const QString rowTag = resolveSideTag(row);
    if (labelHasSideWord(label, {longSideTagLabel(), QStringLiteral("多"), QStringLiteral("LONG")}))
        return isLongSideTag(rowTag);
    if (labelHasSideWord(label, {shortSideTagLabel(), QStringLiteral("空"), QStringLiteral("SHORT")}))
        return isShortSideTag(rowTag);
    return true;
}

qint64 TradeLineRuleSupport::toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        return std::isfinite(number) ? static_cast<qint64>(std::trunc(number)) : 0;
    }
    default:
        break;
    }
    bool ok = false;
    const qint64 parsed = RowReaders::text(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

qint64 TradeLineRuleSupport::resolveTradeLineRowTime(const QVariantMap &row)
{
    return toInt(RowReaders::firstPresent(row, {key("time"), key("updatedTime"), key("uTime"), key("createdTime"),
                                                key("cTime")}));
}

QString TradeLineRuleSupport::describeOpenOrderCandidate(const QVariantMap &row)
{
    return QStringLiteral("id=%1/cl=%2/algo=%3/group=%4/typeLabel=%5/planType=%6/orderPrice=%7/tp=%8/sl=%9")
               .arg(rawText(row, {key("orderId"), key("ordId")}), rawText(row, {key("clientOrderId"), key("clOrdId")}),
                    rawText(row, {key("algoId"), key("clientAlgoId"), key("algoClOrdId")}),
                    resolveTradeLineConstraintGroupKey(row), rawText(row, {key("typeLabel")}),
                    rawText(row, {key("planType")}), numberText(resolveOrderPrice(row)),
                    numberText(resolveTakeProfitPrice(row)), numberText(resolveStopLossPrice(row)))
           + QStringLiteral("/isAlgo=%1/isPlan=%2/hasAttach=%3/side=%4")
                 .arg(boolText(RowReaders::flag(row, key("isAlgo"))), boolText(RowReaders::flag(row, key("isPlan"))),
                      boolText(hasNonEmptyList(row, key("attachAlgoOrds"))), resolveSideTag(row));
}

QString TradeLineRuleSupport::describeOpenOrderCandidates(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return QStringLiteral("[]");
    QStringList parts;
    for (const QVariantMap &row : rows.first(std::min<qsizetype>(rows.size(), 6)))
        parts.append(describeOpenOrderCandidate(row));
    return parts.join(QStringLiteral(" || "));
}

int TradeLineRuleSupport::scoreOpenOrderTradeLineMatch(const QVariantMap &row, const LumtraTradeLine &line)
{
    const QString orderId = textOf(row, {key("orderId"), key("ordId")});
    const QString clientId = textOf(row, {key("clientOrderId"), key("clOrdId")});
    const bool primaryIdentity = (!orderId.isEmpty() && orderId != RowReaders::trimmed(row.value(key("algoId"))))
                                 || (!clientId.isEmpty()
                                     && clientId != textOf(row, {key("clientAlgoId"), key("algoClOrdId")}));
    const bool attached = hasNonEmptyList(row, key("attachAlgoOrds"));
    const bool algo = RowReaders::flag(row, key("isAlgo")) || RowReaders::flag(row, key("isPlan"));
    const bool protective = isProtectiveOrder(row);
    if (line.type() == LumtraTradeLineType::limitOrder) {
        // A plain limit order wins.
        if (protective)
            return algo ? 0 : 80;
        return algo ? 20 : 100;
    }
    return (primaryIdentity && attached ? 100 : 0) + (algo ? 80 : 0) + (protective ? 60 : 0) + (attached ? 20 : 0);
}

QVariantMap TradeLineRuleSupport::pickBestOpenOrderTradeLineMatch(const QList<QVariantMap> &rows,
                                                                  const LumtraTradeLine &line)
{
    if (rows.isEmpty())
        return {};
    if (rows.size() == 1)
        return rows.first();
    QList<int> scores;
    QStringList described;
    for (const QVariantMap &row : rows) {
        scores.append(scoreOpenOrderTradeLineMatch(row, line));
        described.append(QStringLiteral("%1 score=%2 time=%3")
                             .arg(describeOpenOrderCandidate(row))
                             .arg(scores.last())
                             .arg(toInt(row.value(key("time")))));
    }
    debugPrint(QStringLiteral("[TradeLine][resolve][score] lineType=%1 linePrice=%2 lineLabel=%3 candidates=%4")
                   .arg(lumtraTradeLineTypeText(line.type()), numberText(line.price()), line.label(),
                        described.join(QStringLiteral(" || "))));
    qsizetype best = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (scores[i] > scores[best]
            || (scores[i] == scores[best] && toInt(rows[i].value(key("time"))) > toInt(rows[best].value(key("time")))))
            best = i;
    }
    return rows[best];
}
