#include "strategy/runtime/blueprint_runtime_accounting.h"

#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace BlueprintRuntimeAccounting {

using BlueprintRuntimeValues::toBool;
using BlueprintRuntimeValues::toDouble;
using BlueprintRuntimeValues::toInt;

namespace {

const BlueprintRuntimeStateKey kCashLower = QStringLiteral("balance.usdt");
const BlueprintRuntimeStateKey kCashUpper = QStringLiteral("balance.USDT");
const BlueprintRuntimeStateKey kBacktestEnabled = QStringLiteral("backtest.enabled");
const BlueprintRuntimeStateKey kRealizedPnl = QStringLiteral("stats.realizedPnl");
const BlueprintRuntimeStateKey kTotalFees = QStringLiteral("stats.totalFees");
const BlueprintRuntimeStateKey kEquityBase = QStringLiteral("stats.equityBase");
const BlueprintRuntimeStateKey kEquity = QStringLiteral("stats.equity");
const BlueprintRuntimeStateKey kEquityPeak = QStringLiteral("stats.equityPeak");
const BlueprintRuntimeStateKey kWinTrades = QStringLiteral("stats.winTrades");
const BlueprintRuntimeStateKey kLossTrades = QStringLiteral("stats.lossTrades");
const BlueprintRuntimeStateKey kLastLossMs = QStringLiteral("risk.lastLossMs");
using BlueprintRuntimeStateNames::backtestInitialCapital;
using BlueprintRuntimeStateNames::backtestMargin;
using BlueprintRuntimeStateNames::statsMaxDrawdown;

bool isFlat(double qty)
{
    return !(std::abs(qty) > kFlatQty);
}

double number(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, double fallback)
{
    return toDouble(state.value(key), fallback);
}

// The value under the first key present and not null.
QCborValue firstPresent(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &first,
                        const BlueprintRuntimeStateKey &second)
{
    const QCborValue value = state.value(first);
    return value.isUndefined() || value.isNull() ? state.value(second) : value;
}

bool hasCashKey(const BlueprintRuntimeState &state)
{
    return state.contains(kCashLower) || state.contains(kCashUpper);
}

void writePosition(BlueprintRuntimeState &state, const PositionKeys &keys, double qty, double avgPrice, qint64 openMs)
{
    state.insert(keys.qty, qty);
    state.insert(keys.avgPrice, avgPrice);
    state.insert(keys.openTimeMs, openMs);
}

double applyFillToSpotPosition(qint64 executionMs, BlueprintRuntimeState &state, bool buy, const PositionKeys &keys,
                               double fee, double price, double qty)
{
    const double held = std::max(toDouble(state.value(keys.qty)), 0.0);
    const double avg = toDouble(state.value(keys.avgPrice), price);
    const QCborValue openValue = state.value(keys.openTimeMs);
    const qint64 openMs = toInt(openValue);
    double cash = resolveSpotCashBalance(state);
    if (buy) {
        const double after = held + qty;
        const double newAvg = after > kFlatQty ? (avg * held + price * qty) / after : 0.0;
        writeSpotCashBalance(state, std::max(cash - (fee + price * qty), 0.0));
        writePosition(state, keys, after, newAvg, !(held > kFlatQty) && after > kFlatQty ? executionMs : openMs);
        return 0.0;
    }
    const double sold = std::min(qty, held);
    if (!(sold > kFlatQty))
        return 0.0;
    const double after = std::max(held - sold, 0.0);
    cash += sold * price - fee;
    writeSpotCashBalance(state, cash);
    const bool open = after > kFlatQty;
    const qint64 keptOpenMs = openValue.isUndefined() || openValue.isNull() ? executionMs : openMs;
    writePosition(state, keys, after, open ? avg : 0.0, open ? keptOpenMs : 0);
    return (price - avg) * sold;
}

} // namespace

QString positionKey(const QString &symbol, const char *field)
{
    return QStringLiteral("position.") + symbol + u'.' + QLatin1String(field);
}

PositionKeys positionKeys(const QString &symbol)
{
    thread_local QHash<QString, PositionKeys> made;
    return BlueprintRuntimeValues::keptPerText(made, symbol, 16, [&symbol] {
        return PositionKeys{positionKey(symbol, "qty"), positionKey(symbol, "avgPrice"),
                            positionKey(symbol, "openTimeMs")};
    });
}

std::optional<bool> isSpotMarketAsWritten(const QCborValue &type)
{
    static const QCborValue spot(QStringLiteral("spot"));
    static const QCborValue futures(QStringLiteral("futures"));
    return type == spot ? std::optional(true) : type == futures ? std::optional(false) : std::nullopt;
}

bool isSpotRuntimeMarket(const BlueprintRuntimeState &state)
{
    // Asked every bar of the same market: the answer of this thread is given
    // again while the key keeps its stamp (0 while absent). This library is
    // loaded with the program, so the initial-exec model reaches it without a call.
    struct Kept {
        qint64 stamp = -1;
        bool spot = false;
    };
    __attribute__((tls_model("initial-exec"))) constinit thread_local Kept kept;
    const qint64 stamp = state.valueRevision(BlueprintRuntimeStateNames::contextMarketType);
    if (stamp == kept.stamp)
        return kept.spot;
    const QCborValue type = state.value(BlueprintRuntimeStateNames::contextMarketType);
    const std::optional<bool> asWritten = isSpotMarketAsWritten(type);
    const bool spot = asWritten ? *asWritten : BlueprintRuntimeValues::textOr(type).trimmed().toLower() == u"spot";
    kept = {stamp, spot};
    return spot;
}

double resolveBacktestFuturesLeverage(const BlueprintRuntimeState &state)
{
    return std::clamp(number(state, BlueprintRuntimeStateNames::backtestLeverage, 10.0), 1.0, 125.0);
}

double resolveRuntimeFuturesLeverage(const BlueprintRuntimeState &state)
{
    static const BlueprintRuntimeStateKey contextLeverage(QStringLiteral("context.leverage"));
    static const BlueprintRuntimeStateKey riskLeverage(QStringLiteral("risk.leverage"));
    const QCborValue leverage = firstPresent(state, contextLeverage, riskLeverage);
    return std::clamp(toDouble(leverage, 1.0), 1.0, 125.0);
}

double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state)
{
    const double capital = number(state, backtestInitialCapital, 10000.0);
    const double margin = std::clamp(number(state, backtestMargin, capital), 10.0, 1e9);
    return margin / resolveBacktestFuturesLeverage(state);
}

double resolveEquityBase(const BlueprintRuntimeState &state)
{
    if (state.contains(backtestInitialCapital) && !isSpotRuntimeMarket(state))
        return resolveBacktestConfiguredMargin(state);
    if (const double capital = number(state, backtestInitialCapital, 0.0); capital > 0.0)
        return capital;
    if (const double stored = number(state, kEquityBase, 0.0); stored > 0.0)
        return stored;
    if (const double cash = toDouble(firstPresent(state, kCashLower, kCashUpper), 10000.0); cash > 0.0)
        return cash;
    return 10000.0;
}

void ensureBacktestSpotCashState(BlueprintRuntimeState &state)
{
    if (!isSpotRuntimeMarket(state) || hasCashKey(state))
        return;
    const bool enabled = toBool(state.value(kBacktestEnabled), state.contains(backtestInitialCapital));
    if (enabled)
        writeSpotCashBalance(state, number(state, backtestInitialCapital, 10000.0));
}

void ensurePaperSpotCashState(BlueprintRuntimeState &state)
{
    if (isSpotRuntimeMarket(state) && !hasCashKey(state))
        writeSpotCashBalance(state, 10000.0);
}

double resolveSpotCashBalance(BlueprintRuntimeState &state)
{
    ensureBacktestSpotCashState(state);
    return toDouble(firstPresent(state, kCashLower, kCashUpper), number(state, backtestInitialCapital, 0.0));
}

void writeSpotCashBalance(BlueprintRuntimeState &state, double value)
{
    state.insert(kCashLower, value);
    state.insert(kCashUpper, value);
}

double applyFillToPosition(bool spot, qint64 executionMs, BlueprintRuntimeState &state, const QString &side,
                           const QString &symbol, double fee, double fillPrice, double fillQty)
{
    const bool buy = side.toUpper() == u"BUY";
    const PositionKeys keys = positionKeys(symbol);
    if (spot)
        return applyFillToSpotPosition(executionMs, state, buy, keys, fee, fillPrice, fillQty);

    const double before = toDouble(state.value(keys.qty));
    const double avg = toDouble(state.value(keys.avgPrice), fillPrice);
    const qint64 openMs = toInt(state.value(keys.openTimeMs));
    const double direction = buy ? 1.0 : -1.0;
    const double after = before + direction * fillQty;
    if (!isFlat(before) && before * direction < 0.0) {
        const double closed = std::min(std::abs(before), fillQty);
        const double gross = before > 0.0 ? (fillPrice - avg) * closed : (avg - fillPrice) * closed;
        if (isFlat(after))
            writePosition(state, keys, 0.0, 0.0, 0);
        else if (after * before < 0.0)
            writePosition(state, keys, after, fillPrice, executionMs);
        else
            writePosition(state, keys, after, avg, openMs);
        return gross;
    }
    const double newAvg = isFlat(after) ? 0.0 : (std::abs(before) * avg + fillQty * fillPrice) / std::abs(after);
    writePosition(state, keys, after, newAvg, isFlat(before) && !isFlat(after) ? executionMs : openMs);
    return 0.0;
}

void accumulatePerformanceStats(qint64 executionMs, BlueprintRuntimeState &state, const QString &symbol, double fee,
                                double netPnl, double qtyAfter, double qtyBefore)
{
    const double realized = number(state, kRealizedPnl, 0.0) + netPnl;
    state.insert(kRealizedPnl, realized);
    state.insert(kTotalFees, number(state, kTotalFees, 0.0) + fee);

    const double base = resolveEquityBase(state);
    const double equity = base + realized;
    state.insert(kEquityBase, base);
    state.insert(kEquity, equity);
    const double peak = std::max(number(state, kEquityPeak, base), equity);
    state.insert(kEquityPeak, peak);
    const double drawdown = std::abs(peak) > kFlatQty ? std::clamp((peak - equity) / std::abs(peak) * 100.0, 0.0, 100.0)
                                                      : 0.0;
    state.insert(statsMaxDrawdown, std::max(number(state, statsMaxDrawdown, 0.0), drawdown));

    // Fill after fill names the same symbol: its key is made and hashed once.
    thread_local BlueprintRuntimeValues::SymbolStateKey bucketKeyOf;
    const BlueprintRuntimeStateKey &bucketKey = bucketKeyOf.of(QLatin1StringView("stats.tradeBucketNet."), symbol);
    if (!isFlat(qtyBefore) || !isFlat(qtyAfter))
        state.insert(bucketKey, number(state, bucketKey, 0.0) + netPnl);
    if (isFlat(qtyBefore))
        return;
    if (!isFlat(qtyAfter) && (qtyAfter > 0.0) == (qtyBefore > 0.0))
        return;
    const double bucket = toDouble(state.take(bucketKey));
    if (bucket > 0.0) {
        state.insert(kWinTrades, number(state, kWinTrades, 0.0) + 1.0);
    } else if (bucket < 0.0) {
        state.insert(kLossTrades, number(state, kLossTrades, 0.0) + 1.0);
        state.insert(kLastLossMs, executionMs);
    }
}

} // namespace BlueprintRuntimeAccounting
