#include "core/trading/data_list/futures_open_order_assembly.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/data_list/row_fields.h"
#include "core/trading/trading_row_policy.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr double kQuantityTolerance = 1e-8;

using namespace RowFields;

// Upper-cased without trimming, as the sort compares it.
QString upperUntrimmed(const QVariantMap &row, const char *key)
{
    return text(row, key).toUpper();
}

const QStringList kRelatedOrderIdKeys{QStringLiteral("relatedOrderId"),    QStringLiteral("relationOrderId"),
                                      QStringLiteral("relation_order_id"), QStringLiteral("relate_order_id"),
                                      QStringLiteral("source_order_id"),   QStringLiteral("sourceOrderId"),
                                      QStringLiteral("parent_order_id"),   QStringLiteral("parentOrderId"),
                                      QStringLiteral("mainOrderId"),       QStringLiteral("main_order_id")};
const QStringList kRelatedClientOrderIdKeys{QStringLiteral("relatedClientOrderId"),
                                            QStringLiteral("relationClientOrderId"),
                                            QStringLiteral("relation_client_order_id"),
                                            QStringLiteral("source_client_order_id"),
                                            QStringLiteral("sourceClientOrderId"),
                                            QStringLiteral("parent_client_order_id"),
                                            QStringLiteral("parentClientOrderId"),
                                            QStringLiteral("mainClientOrderId"),
                                            QStringLiteral("main_client_order_id")};

// The id the grouping and primary rules read: client algo id, else client order id.
QString groupClientId(const QVariantMap &row)
{
    const QString algo = trimmed(row, "clientAlgoId");
    return algo.isEmpty() ? trimmed(row, "clientOrderId") : algo;
}

bool attachesTpSlOrders(const QVariantMap &row)
{
    return TradingRowPolicies::ofRow(row)->attachesTpSlOrdersToPrimaries();
}

// The nearest primary candidate of the same account and symbol. Without
// related ids a guess is only safe for an equal quantity, or for the only
// candidate when the TP/SL carries no quantity; otherwise nothing matches.
std::optional<qsizetype> matchPrimaryByHeuristic(const QList<QVariantMap> &rows, const QList<qsizetype> &primaries,
                                                 const QVariantMap &tpSl)
{
    const QString accountKey = trimmed(tpSl, "accountKey");
    const QString symbol = upper(tpSl, "symbol");
    if (accountKey.isEmpty() || symbol.isEmpty())
        return std::nullopt;
    QList<qsizetype> candidates;
    for (qsizetype index : primaries) {
        if (trimmed(rows[index], "accountKey") == accountKey && upper(rows[index], "symbol") == symbol)
            candidates.append(index);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    const QString positionSide = upper(tpSl, "positionSide");
    if (!positionSide.isEmpty() && positionSide != QLatin1String("BOTH")) {
        QList<qsizetype> sameSide;
        for (qsizetype index : candidates) {
            if (upper(rows[index], "positionSide") == positionSide)
                sameSide.append(index);
        }
        if (!sameSide.isEmpty())
            candidates = sameSide;
    }
    const double qty = number(tpSl, "qty");
    if (qty <= 0)
        return candidates.size() == 1 ? std::optional<qsizetype>(candidates.first()) : std::nullopt;
    const qint64 time = FuturesOpenOrderAssembly::resolveOpenOrderTimeForMatch(tpSl);
    std::optional<qsizetype> best;
    qint64 bestDistance = 0;
    for (qsizetype index : candidates) {
        if (std::abs(number(rows[index], "qty") - qty) > kQuantityTolerance)
            continue;
        const qint64 distance = time >= 1 ? std::llabs(
                                    FuturesOpenOrderAssembly::resolveOpenOrderTimeForMatch(rows[index]) - time)
                                          : 0;
        if (!best || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

bool isTruthyKey(const QVariantMap &row, const char *key)
{
    return RowReaders::isTruthy(row.value(QLatin1String(key)));
}

std::optional<QVariantMap> resolveGroupedPrimaryOrder(const QList<QVariantMap> &members)
{
    const std::function<bool(const QVariantMap &)> predicates[] = {
        [](const QVariantMap &m) { return std::trunc(number(m, "strategySubId")) == 2; },
        [](const QVariantMap &m) {
            const QVariant driven = m.value(QStringLiteral("firstDrivenId"));
            return !RowReaders::isMissing(driven) && !RowReaders::trimmed(driven).isEmpty()
                   && std::trunc(RowReaders::toDouble(driven)) == 0;
        },
        [](const QVariantMap &m) { return groupClientId(m).toLower().endsWith(QLatin1String("_main")); },
        [](const QVariantMap &m) {
            const QString id = groupClientId(m);
            return id.toUpper().contains(QLatin1String("OCO")) && id.endsWith(QLatin1String("_1"));
        },
        [](const QVariantMap &m) { return !isTruthyKey(m, "reduceOnly") && !isTruthyKey(m, "closePosition"); },
    };
    for (const auto &predicate : predicates) {
        for (const QVariantMap &member : members) {
            if (predicate(member)
                && !FuturesOpenOrderAssembly::normalizeOrderSide(member.value(QStringLiteral("side"))).isEmpty())
                return member;
        }
    }
    return std::nullopt;
}

} // namespace

bool FuturesOpenOrderAssembly::isAlgoRow(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"));
}

qint64 FuturesOpenOrderAssembly::resolveOpenOrderTimeForMatch(const QVariantMap &row)
{
    for (const char *key : {"time", "openTime", "updateTime", "createdTime", "createTime", "ts"}) {
        qint64 value = RowReaders::timeMs(row.value(QLatin1String(key)));
        if (value > 0 && value < 100'000'000'000LL)
            value *= 1000;
        if (value > 0)
            return value;
    }
    return 0;
}

QList<QVariantMap> FuturesOpenOrderAssembly::stableSortOpenOrdersByTimeDesc(QList<QVariantMap> rows)
{
    if (rows.size() < 2)
        return rows;
    struct Keyed {
        qint64 time;
        QString accountKey, symbol, side, type;
        qsizetype index;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows[i];
        keyed.append({resolveOpenOrderTimeForMatch(row), text(row, "accountKey"), upperUntrimmed(row, "symbol"),
                      upperUntrimmed(row, "side"), upperUntrimmed(row, "type"), i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.time != b.time)
            return a.time > b.time;
        if (const int c = a.accountKey.compare(b.accountKey))
            return c < 0;
        if (const int c = a.symbol.compare(b.symbol))
            return c < 0;
        if (const int c = a.side.compare(b.side))
            return c < 0;
        if (const int c = a.type.compare(b.type))
            return c < 0;
        return a.index < b.index;
    });
    QList<QVariantMap> sorted;
    sorted.reserve(rows.size());
    for (const Keyed &k : keyed)
        sorted.append(rows[k.index]);
    return sorted;
}

QList<QVariantMap> FuturesOpenOrderAssembly::attachTpSlToPrimaryOrders(const QList<QVariantMap> &input)
{
    QList<QVariantMap> rows = input;
    QList<qsizetype> primaries;
    QList<qsizetype> tpSls;
    QHash<QString, qsizetype> byOrderId;
    QHash<QString, qsizetype> byClientId;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows[i];
        if (!attachesTpSlOrders(row))
            continue;
        if (isAlgoRow(row)) {
            if (FuturesOpenOrderClassification::isTpSlOrderLike(row))
                tpSls.append(i);
            continue;
        }
        primaries.append(i);
        if (const QString id = trimmed(row, "orderId"); !id.isEmpty())
            byOrderId.insert(id, i);
        if (const QString id = trimmed(row, "clientOrderId"); !id.isEmpty())
            byClientId.insert(id, i);
    }
    if (primaries.isEmpty() || tpSls.isEmpty())
        return rows;
    for (qsizetype index : tpSls) {
        const QVariantMap &tpSl = rows[index];
        const double tp = FuturesOpenOrderClassification::extractOrderTakeProfitPrice(tpSl);
        const double sl = FuturesOpenOrderClassification::extractOrderStopLossPrice(tpSl);
        if (tp <= 0 && sl <= 0)
            continue;
        const QString relatedOrderId = RowReaders::firstNonEmptyText(tpSl, kRelatedOrderIdKeys);
        const QString relatedClientId = RowReaders::firstNonEmptyText(tpSl, kRelatedClientOrderIdKeys);
        std::optional<qsizetype> primary;
        if (!relatedOrderId.isEmpty() && byOrderId.contains(relatedOrderId))
            primary = byOrderId.value(relatedOrderId);
        else if (!relatedClientId.isEmpty() && byClientId.contains(relatedClientId))
            primary = byClientId.value(relatedClientId);
        else
            primary = matchPrimaryByHeuristic(rows, primaries, tpSl);
        if (!primary)
            continue;
        if (tp > 0)
            rows[*primary].insert(QStringLiteral("takeProfitPrice"), tp);
        if (sl > 0)
            rows[*primary].insert(QStringLiteral("stopLossPrice"), sl);
    }
    return rows;
}

QString FuturesOpenOrderAssembly::resolveFuturesOrderGroupKey(const QVariantMap &row)
{
    if (const QString key = trimmed(row, "groupKey"); !key.isEmpty())
        return key;
    const QString id = groupClientId(row);
    if (id.isEmpty())
        return {};
    if (id.startsWith(QLatin1String("lm_otsl_")))
        return id.left(id.lastIndexOf(QLatin1Char('_')));
    if (id.toUpper().contains(QLatin1String("OCO"))) {
        qsizetype end = id.size();
        while (end > 0 && id[end - 1].isDigit())
            --end;
        if (end < id.size() && end > 0 && id[end - 1] == QLatin1Char('_'))
            return id.left(end - 1);
        return id;
    }
    return {};
}

QString FuturesOpenOrderAssembly::normalizeOrderSide(const QVariant &value)
{
    const QString side = RowReaders::upper(value);
    return side == QLatin1String("BUY") || side == QLatin1String("SELL") ? side : QString();
}

QList<QVariantMap> FuturesOpenOrderAssembly::groupOrderLegs(const QList<QVariantMap> &rows)
{
    struct Group {
        QList<QVariantMap> members;
        double tp = 0;
        double sl = 0;
    };
    // Output slots: a single row, or the group that took the place of its first member.
    struct Slot {
        std::optional<QVariantMap> single;
        QString groupKey;
    };
    QList<Slot> places;
    QHash<QString, Group> groups;
    for (const QVariantMap &row : rows) {
        const QString key = TradingRowPolicies::ofRow(row)->groupsFuturesOrderLegs() ? resolveFuturesOrderGroupKey(row)
                                                                                     : QString();
        if (key.isEmpty()) {
            places.append({row, {}});
            continue;
        }
        const double tp = FuturesOpenOrderClassification::extractOrderTakeProfitPrice(row);
        const double sl = FuturesOpenOrderClassification::extractOrderStopLossPrice(row);
        auto found = groups.find(key);
        if (found == groups.end()) {
            groups.insert(key, Group{{row}, tp, sl});
            places.append({std::nullopt, key});
            continue;
        }
        found->members.append(row);
        if (tp > 0)
            found->tp = tp;
        if (sl > 0)
            found->sl = sl;
    }
    QList<QVariantMap> result;
    result.reserve(places.size());
    for (const Slot &slot : places) {
        if (slot.single) {
            result.append(*slot.single);
            continue;
        }
        const Group &group = groups[slot.groupKey];
        QVariantMap grouped = resolveGroupedPrimaryOrder(group.members).value_or(group.members.first());
        grouped.insert(QStringLiteral("groupKey"), slot.groupKey);
        grouped.insert(QStringLiteral("isGrouped"), true);
        grouped.insert(QStringLiteral("groupedOrderCount"), int(group.members.size()));
        QVariantList members;
        for (const QVariantMap &member : group.members)
            members.append(member);
        grouped.insert(QStringLiteral("groupedOrders"), members);
        if (const QString side = normalizeOrderSide(grouped.value(QStringLiteral("side"))); !side.isEmpty())
            grouped.insert(QStringLiteral("side"), side);
        const double trigger = RowReaders::firstPositive(grouped,
                                                         {QStringLiteral("stopPrice"), QStringLiteral("triggerPrice"),
                                                          QStringLiteral("price")});
        if (trigger > 0)
            grouped.insert(QStringLiteral("stopPrice"), trigger);
        if (group.tp > 0)
            grouped.insert(QStringLiteral("takeProfitPrice"), group.tp);
        if (group.sl > 0)
            grouped.insert(QStringLiteral("stopLossPrice"), group.sl);
        if (group.tp > 0 && group.sl > 0) {
            grouped.insert(QStringLiteral("typeLabel"),
                           Translation::text(upper(grouped, "type").contains(QLatin1String("MARKET"))
                                                 ? QStringLiteral("market_take_profit_stop_loss_label")
                                                 : QStringLiteral("limit_take_profit_stop_loss_label")));
        }
        result.append(grouped);
    }
    return result;
}

QString FuturesOpenOrderAssembly::resolveFuturesOpenOrderLogicalKey(const QVariantMap &row)
{
    if (const QString pending = trimmed(row, "pendingModifyKey"); !pending.isEmpty())
        return pending;
    const QString account = trimmed(row, "accountKey");
    const QString symbol = upper(row, "symbol");
    if (account.isEmpty() || symbol.isEmpty())
        return {};
    const QString prefix = account + QLatin1Char('|') + symbol + QLatin1Char('|');
    if (const QString group = trimmed(row, "groupKey"); !group.isEmpty())
        return prefix + QStringLiteral("group:") + group;
    const bool algo = isAlgoRow(row);
    if (const QString id = trimmed(row, "algoId"); algo && !id.isEmpty())
        return prefix + QStringLiteral("algoId:") + id;
    if (const QString id = trimmed(row, "clientAlgoId"); algo && !id.isEmpty())
        return prefix + QStringLiteral("clientAlgoId:") + id;
    if (const QString id = trimmed(row, "orderId"); !id.isEmpty())
        return prefix + QStringLiteral("orderId:") + id;
    if (const QString id = trimmed(row, "clientOrderId"); !id.isEmpty())
        return prefix + QStringLiteral("clientOrderId:") + id;
    const double stop = number(row, "stopPrice");
    return prefix + upper(row, "side") + QLatin1Char('|') + upper(row, "positionSide") + QLatin1Char('|')
           + upper(row, "type") + QStringLiteral("|r:")
           + (RowReaders::flag(row, QStringLiteral("reduceOnly")) ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral("|a:") + (algo ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("|sp:")
           + (stop > 0 ? QString::number(stop, 'f', 8) : QStringLiteral("0"));
}

QString FuturesOpenOrderAssembly::resolveFuturesOpenOrderDisplayKey(const QVariantMap &row)
{
    if (const QString group = trimmed(row, "groupKey"); !group.isEmpty())
        return QStringLiteral("group:") + group;
    return resolveFuturesOpenOrderLogicalKey(row);
}

QList<QVariantMap> FuturesOpenOrderAssembly::stabilizeDisplayOrder(const QList<QVariantMap> &rows,
                                                                   DisplayAnchors &anchors)
{
    struct Item {
        QVariantMap row;
        QString key;
    };
    QList<Item> items;
    items.reserve(rows.size());
    for (const QVariantMap &row : rows)
        items.append({row, resolveFuturesOpenOrderDisplayKey(row)});
    // True when `a` must come before `b`; otherwise the input order stands.
    const auto before = [&anchors](const Item &a, const Item &b) {
        if (a.key.isEmpty() || b.key.isEmpty() || !anchors.contains(a.key) || !anchors.contains(b.key))
            return false;
        return anchors.value(a.key) < anchors.value(b.key);
    };
    // Insertion: each row moves forward past every row that compares after it.
    for (qsizetype i = 1; i < items.size(); ++i) {
        Item current = std::move(items[i]);
        qsizetype j = i;
        while (j > 0 && before(current, items[j - 1])) {
            items[j] = std::move(items[j - 1]);
            --j;
        }
        items[j] = std::move(current);
    }
    anchors.clear();
    QList<QVariantMap> result;
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i].key.isEmpty())
            anchors.insert(items[i].key, int(i));
        result.append(items[i].row);
    }
    return result;
}
