#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/trade_line_model.h"
#include "framework/debug_printer.h"

namespace {

using Rules = TradeLineRuleSupport;

struct Counters {
    int scanned = 0;
    int accountMatched = 0;
    int symbolMatched = 0;
    int modeMatched = 0;
    int sideMatched = 0;
    int lineMatched = 0;

    QString text() const
    {
        return QStringLiteral(
                   " scanned=%1 accountMatched=%2 symbolMatched=%3 modeMatched=%4 sideMatched=%5 lineMatched=%6")
            .arg(scanned)
            .arg(accountMatched)
            .arg(symbolMatched)
            .arg(modeMatched)
            .arg(sideMatched)
            .arg(lineMatched);
    }
};

QList<QVariantMap> toRawList(const QList<TradeLineEntity> &entities)
{
    QList<QVariantMap> rows;
    for (const TradeLineEntity &entity : entities)
        rows.append(entity.toMutableMap());
    return rows;
}

TradeLineEntity pickBest(const QList<TradeLineEntity> &entities, const LumtraTradeLine &line)
{
    return TradeLineEntity::fromRaw(Rules::pickBestOpenOrderTradeLineMatch(toRawList(entities), line));
}

QString lineHead(const QString &tag, const TradeLineRuntimeContext &runtime, const LumtraTradeLine &line)
{
    return QStringLiteral("%1 symbol=%2 type=%3 mode=%4 lineType=%5 linePrice=%6 lineLabel=%7")
        .arg(tag, runtime.symbol, runtime.query.marketType, runtime.mode, lumtraTradeLineTypeText(line.type()))
        .arg(line.price())
        .arg(line.label());
}

QString orderTail(const TradeLineEntity &entity)
{
    return QStringLiteral(" orderId=%1 clOrdId=%2 orderPrice=%3")
        .arg(entity.orderId(), entity.clientOrderId())
        .arg(Rules::resolveOrderPrice(entity.raw()));
}

bool accountMatches(const QVariantMap &row, const QString &accountKey)
{
    return Rules::matchesAccount(row, accountKey);
}

} // namespace

std::optional<TradeLineTargetResolver::Lookup> TradeLineTargetResolver::prepare(const TradeLineQuery &query) const
{
    const std::optional<TradeLineRuntimeContext> runtime =
        TradeLineRuntimeContext::resolve(m_gateway.resolveTradeLineAccountKey(), query);
    if (!runtime)
        return std::nullopt;
    return Lookup{*runtime, m_gateway.buildSnapshot(runtime->accountKey)};
}

std::optional<TradeLineEntity> TradeLineTargetResolver::resolveOpenOrder(const LumtraTradeLine &line,
                                                                         const TradeLineQuery &query) const
{
    const std::optional<Lookup> lookup = prepare(query);
    return lookup ? resolveOpenOrderWithRuntime(line, *lookup) : std::nullopt;
}

std::optional<TradeLineEntity> TradeLineTargetResolver::resolveOpenOrderWithRuntime(const LumtraTradeLine &line,
                                                                                    const Lookup &lookup) const
{
    const TradeLineRuntimeContext &runtime = lookup.runtime;
    const QList<UnifiedOrder> &orders = runtime.isFutures() ? lookup.snapshot.futuresOpenOrders
                                                            : lookup.snapshot.spotOpenOrders;
    const QString lineGroup = Rules::normalizeConstraintGroupKey(line.groupKey().trimmed());
    const QString groupToken = Rules::normalizeConstraintGroupToken(lineGroup);
    Counters counters;
    QList<TradeLineEntity> candidates, groupCandidates, sideCandidates, sideGroupCandidates, exact;
    for (const UnifiedOrder &order : orders) {
        const QVariantMap &row = order.raw();
        ++counters.scanned;
        if (!accountMatches(row, runtime.accountKey))
            continue;
        ++counters.accountMatched;
        if (!Rules::matchesSymbol(row, runtime.symbol))
            continue;
        ++counters.symbolMatched;
        const QString rowMode = Rules::resolveFuturesMode(row);
        if (runtime.isFutures() && !runtime.mode.isEmpty() && !rowMode.isEmpty() && rowMode != runtime.mode)
            continue;
        ++counters.modeMatched;
        const TradeLineEntity entity = TradeLineEntity::fromRaw(row);
        candidates.append(entity);
        const bool inGroup = !groupToken.isEmpty()
                             && Rules::resolveTradeLineConstraintGroupKeyAliases(row).contains(groupToken);
        if (inGroup)
            groupCandidates.append(entity);
        if (!Rules::matchesTradeLineSideTag(row, line))
            continue;
        ++counters.sideMatched;
        sideCandidates.append(entity);
        if (inGroup)
            sideGroupCandidates.append(entity);
        if (Rules::matchesTradeLineByOrder(row, line)) {
            ++counters.lineMatched;
            exact.append(entity);
        }
    }

    const auto fallback = [&](const QString &tag, const TradeLineEntity &entity, bool withGroup) {
        debugPrint(lineHead(tag, runtime, line) + (withGroup ? QStringLiteral(" lineGroupKey=") + lineGroup : QString())
                   + QStringLiteral(" candidate=") + Rules::describeOpenOrderCandidate(entity.raw()) + orderTail(entity)
                   + counters.text());
        return entity;
    };
    const bool entryLine = line.type() == LumtraTradeLineType::entry;
    if (!exact.isEmpty()) {
        debugPrint(lineHead(QStringLiteral("[TradeLine][resolve][candidates][hit-before-pick]"), runtime, line)
                   + QStringLiteral(" matched=%1 matchedCandidates=%2")
                         .arg(exact.size())
                         .arg(Rules::describeOpenOrderCandidates(toRawList(exact))));
        const TradeLineEntity best = pickBest(exact, line);
        debugPrint(lineHead(QStringLiteral("[TradeLine][resolve][hit]"), runtime, line) + orderTail(best)
                   + counters.text());
        return best;
    }
    if (!entryLine && groupCandidates.size() == 1)
        return fallback(QStringLiteral("[TradeLine][resolve][fallback-group-raw-single]"), groupCandidates.first(),
                        true);
    if (!entryLine && groupCandidates.size() > 1)
        return fallback(QStringLiteral("[TradeLine][resolve][fallback-group-raw-best]"),
                        pickBest(groupCandidates, line), true);
    if (!entryLine && sideCandidates.size() == 1)
        return fallback(QStringLiteral("[TradeLine][resolve][fallback-side-single]"), sideCandidates.first(), false);
    if (!entryLine && candidates.size() == 1)
        return fallback(QStringLiteral("[TradeLine][resolve][fallback-single]"), candidates.first(), false);
    const QList<TradeLineEntity> sameGroup = entryLine ? sideGroupCandidates : QList<TradeLineEntity>();
    debugPrint(
        lineHead(QStringLiteral("[TradeLine][resolve][miss]"), runtime, line)
        + QStringLiteral(
              " lineGroupKey=%1 symbolCandidates=%2 candidateDetails=%3 sideCandidates=%4 sideCandidateDetails=%5 "
              "sameGroupCandidates=%6 sameGroupCandidateDetails=%7")
              .arg(lineGroup)
              .arg(candidates.size())
              .arg(Rules::describeOpenOrderCandidates(toRawList(candidates)))
              .arg(sideCandidates.size())
              .arg(Rules::describeOpenOrderCandidates(toRawList(sideCandidates)))
              .arg(sameGroup.size())
              .arg(Rules::describeOpenOrderCandidates(toRawList(sameGroup)))
        + counters.text());
    return std::nullopt;
}

std::optional<TradeLineEntity> TradeLineTargetResolver::resolvePositionWithRuntime(const LumtraTradeLine &line,
                                                                                   const Lookup &lookup) const
{
    const TradeLineRuntimeContext &runtime = lookup.runtime;
    Counters counters;
    QList<TradeLineEntity> candidates, matches;
    for (const UnifiedPosition &position : lookup.snapshot.futuresPositions) {
        const QVariantMap &row = position.raw();
        ++counters.scanned;
        if (!Rules::matchesAccount(row, runtime.accountKey))
            continue;
        ++counters.accountMatched;
        if (!Rules::matchesSymbol(row, runtime.symbol))
            continue;
        ++counters.symbolMatched;
        if (!Rules::matchesFuturesMode(row, runtime.mode))
            continue;
        ++counters.modeMatched;
        if (!Rules::matchesTradeLineSideTag(row, line))
            continue;
        ++counters.sideMatched;
        candidates.append(TradeLineEntity::fromRaw(row));
        if (Rules::matchesTradeLineByOrder(row, line)) {
            ++counters.lineMatched;
            matches.append(candidates.last());
        }
    }
    if (!matches.isEmpty()) {
        const TradeLineEntity &hit = matches.first();
        debugPrint(lineHead(QStringLiteral("[TradeLine][resolve-position][hit]"), runtime, line)
                   + QStringLiteral(" positionSide=%1 tp=%2 sl=%3")
                         .arg(hit.positionSide(), hit.takeProfitPriceText(), hit.stopLossPriceText())
                   + counters.text());
        return hit;
    }
    if (candidates.size() == 1) {
        debugPrint(lineHead(QStringLiteral("[TradeLine][resolve-position][fallback-single]"), runtime, line)
                   + QStringLiteral(" positionSide=") + candidates.first().positionSide() + counters.text());
        return candidates.first();
    }
    debugPrint(lineHead(QStringLiteral("[TradeLine][resolve-position][miss]"), runtime, line) + counters.text());
    return std::nullopt;
}

std::optional<TradeLineResolvedTarget> TradeLineTargetResolver::resolveTpSlTarget(const LumtraTradeLine &line,
                                                                                  const TradeLineQuery &query) const
{
    if (line.type() != LumtraTradeLineType::takeProfit && line.type() != LumtraTradeLineType::stopLoss)
        return std::nullopt;
    const std::optional<Lookup> lookup = prepare(query);
    if (!lookup)
        return std::nullopt;
    const std::optional<TradeLineEntity> order = resolveOpenOrderWithRuntime(line, *lookup);
    bool preferOrder = lookup->runtime.isFutures() && order && Rules::shouldPreferOpenOrderForTpSlLine(order->raw());
    // Lines of spot open orders ("TP order", "SL order") always act on the order.
    const QString entrust = i18n(QStringLiteral("entrust_keyword"));
    if (!entrust.isEmpty() && line.label().contains(entrust))
        preferOrder = true;
    if (preferOrder)
        return order ? std::optional(TradeLineResolvedTarget::openOrder(*order)) : std::nullopt;
    const std::optional<TradeLineEntity> position = resolvePositionWithRuntime(line, *lookup);
    return position ? std::optional(TradeLineResolvedTarget::position(*position)) : std::nullopt;
}
