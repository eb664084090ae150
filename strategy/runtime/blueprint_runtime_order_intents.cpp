#include "strategy/runtime/blueprint_runtime_order_intents.h"

#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_kept_keyed_map.h"
#include "strategy/runtime/blueprint_runtime_kept_text.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace BlueprintRuntimeOrderIntents {

using namespace BlueprintRuntimeValues;
using BlueprintRuntimeAccounting::kFlatQty;
using BlueprintRuntimeAccounting::positionKeys;

namespace {

bool isAbsent(const QCborValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The first of two params that is present, else the fallback.
QCborValue paramOr(const QCborMap &params, const char *key, const char *alias, const QCborValue &fallback)
{
    for (const char *name : {key, alias}) {
        const QCborValue value = name ? params.value(QLatin1String(name)) : QCborValue();
        if (!isAbsent(value))
            return value;
    }
    return fallback;
}

bool isPercentMode(const QString &qtyMode)
{
    return qtyMode == u"percent" || qtyMode == u"percentage";
}

double percentOf(double amount, double percent)
{
    return amount * std::clamp(percent, 0.0, 100.0) / 100.0;
}

// The state keys an order reads or writes, each hashed once.
const BlueprintRuntimeStateKey kCashLower{QStringLiteral("balance.usdt")};
const BlueprintRuntimeStateKey kCashUpper{QStringLiteral("balance.USDT")};
const BlueprintRuntimeStateKey kRealizedPnl{QStringLiteral("stats.realizedPnl")};
const BlueprintRuntimeStateKey kUnrealizedPnl{QStringLiteral("stats.unrealizedPnl")};
const BlueprintRuntimeStateKey kMarginBalance{QStringLiteral("stats.marginBalance")};

QString resolveSymbol(const QCborMap &inputs, const BlueprintRuntimeState &state)
{
    const QCborValue input = inputs.value(QLatin1StringView("symbol"));
    if (!isAbsent(input) && !(input.isString() && input.toString().trimmed().isEmpty()))
        return normalizeSymbol(input);
    return normalizeSymbol(textOr(state.value(BlueprintRuntimeStateNames::contextSymbol), QStringLiteral("BTCUSDT")));
}

// The order kind of a schema id: its text after "order.". The kinds of the
// order schemas are made once, so a built-in order allocates no text here.
QString orderKindOf(const QString &schemaId)
{
    static const std::array<QString, 6> kinds{QStringLiteral("place_market"),   QStringLiteral("place_limit"),
                                              QStringLiteral("close_position"), QStringLiteral("cancel_order"),
                                              QStringLiteral("cancel_all"),     QStringLiteral("set_tpsl")};
    constexpr QLatin1StringView prefix("order.");
    if (!schemaId.startsWith(prefix))
        return schemaId;
    const QStringView rest = QStringView(schemaId).sliced(prefix.size());
    for (const QString &kind : kinds) {
        if (rest == kind)
            return kind;
    }
    return rest.toString();
}

double resolveReferencePrice(const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs, const QString &mode,
                             BlueprintRuntimeState &state, const QString &symbol)
{
    return resolveMarketPrice(snapshot, symbol, resolveBacktestOrMockPrice(nowMs, mode, state, symbol)).value_or(0.0);
}

double accountBalance(const BlueprintRuntimeMarketSnapshot &snapshot, const BlueprintRuntimeState &state)
{
    const QCborMap balance = snapshot.account.value(QLatin1StringView("balance")).toMap();
    for (const QCborValue &value :
         {balance.value(QLatin1StringView("usdt")), balance.value(QLatin1StringView("USDT")),
          state.value(QStringLiteral("balance.usdt")), state.value(QStringLiteral("balance.USDT"))}) {
        if (!isAbsent(value))
            return toDouble(value, 10000.0);
    }
    return 10000.0;
}

// The keys of an order's extra: the sizing keys, the capital, the leverage
// (futures only), then the node's params and the caller's entries inserted
// over them. The params' values are the shape's own, so they stand in its
// prototype; the sizing values (those no param or entry names) and the
// entries are written per order, each at the one place it lands. The intent
// around the extra is kept per shape too.
constexpr qsizetype kSizingKeys = 10;
// The sizing values, the capital and the leverage.
constexpr qsizetype kWrittenSizing = kSizingKeys + 2;
using ExtraEntries = BlueprintRuntimeTradingExtension::ExtraEntries;

// What an order reads out of its node's params, read once per shape.
struct OrderSettings {
    // Upper case; none when the params hold no side (the schema's default is read).
    std::optional<QString> configuredSide;
    // "qty" and "qtyMode" (lower case) of an opening order.
    double value = 1.0;
    QString qtyMode;
    QCborValue qtyModeValue;
    // "priceOffsetPct" of a limit order.
    double limitOffset = 0.1;
    // A close's order type, offset, mode (the value written and the text
    // matched, lower case) and quantity.
    bool closeLimit = false;
    double closeOffset = 0.1;
    QCborValue closeModeValue;
    QString closeMode;
    double closeValue = 100.0;
};

OrderSettings settingsOf(const QCborMap &params)
{
    OrderSettings settings;
    if (const QCborValue side = params.value(QLatin1StringView("side")); !isAbsent(side))
        settings.configuredSide = textOr(side, QStringLiteral("auto")).toUpper();
    settings.value = std::abs(toDouble(params.value(QLatin1StringView("qty")), 1.0));
    settings.qtyMode = textOr(params.value(QLatin1StringView("qtyMode")), QStringLiteral("fixed")).toLower();
    settings.qtyModeValue = keptTextValue(settings.qtyMode);
    settings.limitOffset = toDouble(params.value(QLatin1StringView("priceOffsetPct")), 0.1);
    settings.closeLimit =
        textOr(params.value(QLatin1StringView("orderType")), QStringLiteral("market")).trimmed().toLower() == u"limit";
    settings.closeOffset = toDouble(paramOr(params, "priceOffsetPct", "limitOffsetPct", 0.1), 0.1);
    const QCborValue closeMode = paramOr(params, "qtyMode", "closeMode", QStringLiteral("all"));
    settings.closeModeValue = keptTextValue(textOr(closeMode, QStringLiteral("all")));
    settings.closeMode = textOr(closeMode, QStringLiteral("all")).toLower();
    settings.closeValue = std::abs(toDouble(paramOr(params, "qty", "closeQty", 100), 100.0));
    return settings;
}

struct ExtraShape {
    QCborMap params;
    OrderSettings settings;
    bool futures = false;
    std::vector<QString> entryKeys;
    // What each written place takes: a sizing value (below kWrittenSizing) or
    // an entry (kWrittenSizing + its index).
    std::vector<qsizetype> sources;
    std::unique_ptr<BlueprintRuntimeKeptKeyedMap> extra;
    std::unique_ptr<BlueprintRuntimeKeptKeyedMap> intent;
    // Whether the extra's keys include the order-plot references or templates
    // (a param or entry of that name): such an extra is read as any other.
    bool holdsPlotKeys = false;
    // This thread's number of the shape, never given to another.
    quint64 serial = 0;

    bool holds(const QCborMap &otherParams, bool otherFutures, const ExtraEntries &entries) const
    {
        if (futures != otherFutures || entryKeys.size() != size_t(entries.size()))
            return false;
        for (size_t i = 0; i < entryKeys.size(); ++i) {
            if (entryKeys[i] != entries[qsizetype(i)].first)
                return false;
        }
        // Maps that hold one container (a node's params, or the substitute
        // params kept for a strategy node, handed in again) are equal, told
        // without comparing them: a write to shared data copies it first.
        return sharesData(params, otherParams) || params == otherParams;
    }
};

ExtraShape makeExtraShape(const QCborMap &params, bool futures, const ExtraEntries &entries)
{
    ExtraShape shape{params, settingsOf(params), futures, {}, {}, {}, {}};
    thread_local quint64 lastSerial = 0;
    shape.serial = ++lastSerial;
    QCborMap keys = keysWithNulls({"configuredSide", "resolvedSide", "qtyMode", "baseValue", "openPrice", "openAmount",
                                   "closePrice", "closeAmount", "openTimeMs", "closeTimeMs"});
    keys.insert(QLatin1StringView("availableCapital"), QCborValue());
    if (futures)
        keys.insert(QLatin1StringView("runtimeLeverage"), QCborValue());
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        keys.insert(it.key(), QCborValue());
    for (const auto &entry : entries) {
        shape.entryKeys.push_back(entry.first);
        keys.insert(entry.first, QCborValue());
    }
    // Later writes win, as inserting key by key: the sizing values, then the
    // params, then the entries.
    constexpr qsizetype none = -1, param = -2;
    std::vector<qsizetype> sourceAt(size_t(keys.size()), none);
    for (qsizetype at = 0; at < (futures ? kWrittenSizing : kWrittenSizing - 1); ++at)
        sourceAt[size_t(at)] = at;
    QCborMap prototype = keys;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const qsizetype at = keys.constFind(it.key()) - keys.constBegin();
        (prototype.begin() + at).value() = it.value();
        sourceAt[size_t(at)] = param;
    }
    for (qsizetype entry = 0; entry < entries.size(); ++entry) {
        const qsizetype at = keys.constFind(entries[entry].first) - keys.constBegin();
        (prototype.begin() + at).value() = QCborValue();
        sourceAt[size_t(at)] = kWrittenSizing + entry;
    }
    std::vector<qsizetype> places;
    for (size_t at = 0; at < sourceAt.size(); ++at) {
        if (sourceAt[at] >= 0) {
            places.push_back(qsizetype(at));
            shape.sources.push_back(sourceAt[at]);
        }
    }
    shape.holdsPlotKeys = keys.contains(QLatin1StringView("plotRefs"))
                          || keys.contains(QLatin1StringView("plotTemplates"));
    shape.extra = std::make_unique<BlueprintRuntimeKeptKeyedMap>(std::move(prototype), std::move(places));
    static const QCborMap intentKeys = keysWithNulls(
        {"intentId", "sourceNodeId", "orderType", "symbol", "side", "qty", "price", "extra"});
    shape.intent = std::make_unique<BlueprintRuntimeKeptKeyedMap>(intentKeys,
                                                                  std::vector<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7});
    return shape;
}

// Made again only when a node's params, the entries' keys or the market kind
// differ from every shape kept (a run's order nodes are few and keep their
// params).
ExtraShape &extraShapeOf(const QCborMap &params, bool futures, const ExtraEntries &entries)
{
    thread_local std::vector<ExtraShape> shapes;
    for (ExtraShape &shape : shapes) {
        if (shape.holds(params, futures, entries))
            return shape;
    }
    if (shapes.size() >= 16)
        shapes.erase(shapes.begin());
    shapes.push_back(makeExtraShape(params, futures, entries));
    return shapes.back();
}

// The intents made on this thread lately, each with the typed intent
// collectOrderIntents reads from it. An intent map that shares one's
// container is that map unchanged (a write to shared data copies it first,
// and the container held here is neither freed nor reused), so it is read
// as the typed intent kept with it, without a key searched or a text made
// again; its extra holds no order-plot references or templates.
struct MadeIntent {
    QCborMap map;
    BlueprintRuntimeOrderIntent typed;
    // The serial of the shape its extra was made from.
    quint64 shape = 0;
};

// The last few, one per order a tick's nodes make at most: a newer one takes the oldest's place.
struct MadeIntents {
    std::array<MadeIntent, 4> made;
    size_t next = 0;

    void keep(const QCborMap &map, BlueprintRuntimeOrderIntent typed, quint64 shape)
    {
        made[next] = {map, std::move(typed), shape};
        next = (next + 1) % made.size();
    }
    const BlueprintRuntimeOrderIntent *typedOf(const QCborMap &map) const
    {
        for (const MadeIntent &entry : made) {
            if (!entry.map.isEmpty() && sharesData(entry.map, map))
                return &entry.typed;
        }
        return nullptr;
    }
    quint64 shapeOfExtra(const QCborMap &extra) const
    {
        for (const MadeIntent &entry : made) {
            if (!entry.typed.extra.isEmpty() && sharesData(entry.typed.extra, extra))
                return entry.shape;
        }
        return 0;
    }
};

MadeIntents &madeIntents()
{
    thread_local MadeIntents made;
    return made;
}

} // namespace

QString intentIdOf(const QString &nodeId, qint64 nowMs)
{
    // Joined, not formatted: a '%' in a node id is its own character. The
    // time's digits are written straight in (the text QString::number gives),
    // so the id is the one allocation.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, nowMs).ptr;
    QString id;
    id.reserve(8 + nodeId.size() + (end - digits));
    id.append(QLatin1StringView("intent_")).append(nodeId).append(u'_').append(QLatin1StringView(digits, end - digits));
    return id;
}

namespace {

// intentIdOf's text as a value. An id of ASCII characters (every node id a
// document gives) is written into a buffer of its own and made a value from
// there: no text is made and converted per order.
QCborValue intentIdValueOf(const QString &nodeId, qint64 nowMs)
{
    constexpr QLatin1StringView prefix("intent_");
    char id[160];
    constexpr qsizetype timeRoom = 1 + 20;
    if (nodeId.size() > qsizetype(sizeof id) - prefix.size() - timeRoom || !QtPrivate::isAscii(QStringView(nodeId)))
        return QCborValue(intentIdOf(nodeId, nowMs));
    char *out = std::copy(prefix.begin(), prefix.end(), id);
    for (const QChar c : nodeId)
        *out++ = char(c.unicode());
    *out++ = '_';
    out = std::to_chars(out, id + sizeof id, nowMs).ptr;
    return QCborValue(QLatin1StringView(id, out - id));
}

} // namespace

QString normalizeInputSide(const QCborValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("BUY") : QStringLiteral("SELL");
    if (value.isInteger() || value.isDouble()) {
        const double number = value.toDouble();
        return number > 0 ? QStringLiteral("BUY") : number < 0 ? QStringLiteral("SELL") : QString();
    }
    const QString text = textOr(value).trimmed().toLower();
    if (text == u"buy" || text == u"long" || text == u"多")
        return QStringLiteral("BUY");
    if (text == u"sell" || text == u"short" || text == u"空")
        return QStringLiteral("SELL");
    return {};
}

QString resolveAutoSideByTrend(BlueprintRuntimeState &state, const QString &symbol)
{
    const QList<double> series = stateSeries(state, QStringLiteral("backtest.series.") + symbol);
    if (series.size() >= 2) {
        const qint64 index = std::clamp<qint64>(toInt(state.value(QStringLiteral("backtest.index")), series.size() - 1),
                                                1, series.size() - 1);
        if (series.at(index) > series.at(index - 1))
            return QStringLiteral("BUY");
        if (series.at(index) < series.at(index - 1))
            return QStringLiteral("SELL");
    }
    const auto price = [&](const QString &first, const QString &second) {
        const QCborValue value = state.value(first);
        return toDouble(isAbsent(value) ? state.value(second) : value, 0.0);
    };
    const double last = price(QStringLiteral("market.%1.lastPrice").arg(symbol), QStringLiteral("price.") + symbol);
    const double prev = price(QStringLiteral("market.%1.prevPrice").arg(symbol),
                              QStringLiteral("price.%1.prev").arg(symbol));
    if (last > 0 && prev > 0 && last != prev)
        return last > prev ? QStringLiteral("BUY") : QStringLiteral("SELL");
    return {};
}

QString resolveOrderSide(const QString &configuredSide, const QCborMap &inputs, const QString &kind,
                         BlueprintRuntimeState &state, const QString &symbol)
{
    const double position = toDouble(state.value(positionKeys(symbol).qty));
    if (kind == u"close_position")
        return position < 0 ? QStringLiteral("BUY") : QStringLiteral("SELL");
    if (configuredSide == u"BUY" || configuredSide == u"SELL")
        return configuredSide;
    for (const char *key : {"sideInput", "side", "direction"}) {
        const QCborValue value = inputs.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        if (const QString side = normalizeInputSide(value); !side.isEmpty())
            return side;
        break;
    }
    if (const QString side = resolveAutoSideByTrend(state, symbol); !side.isEmpty())
        return side;
    return position < 0 ? QStringLiteral("SELL") : QStringLiteral("BUY");
}

int resolveStrategyTrendCode(const QCborValue &value)
{
    if (value.isInteger() || value.isDouble()) {
        const double number = value.toDouble();
        return number > 0 ? 1 : number < 0 ? -1 : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    static const QSet<QString> up{QStringLiteral("B"), QStringLiteral("BUY"), QStringLiteral("LONG"),
                                  QStringLiteral("UP"), QStringLiteral("BULL")};
    static const QSet<QString> down{QStringLiteral("S"), QStringLiteral("SELL"), QStringLiteral("SHORT"),
                                    QStringLiteral("DOWN"), QStringLiteral("BEAR")};
    const QString text = textOr(value).trimmed().toUpper();
    return up.contains(text) ? 1 : down.contains(text) ? -1 : 0;
}

double resolveOpenOrderValueByMode(const QString &qtyMode, double capital, double value)
{
    return isPercentMode(qtyMode) ? percentOf(capital, value) : value;
}

double resolveBacktestFuturesMarginBalance(const BlueprintRuntimeState &state)
{
    return BlueprintRuntimeAccounting::resolveBacktestConfiguredMargin(state) + toDouble(state.value(kRealizedPnl), 0.0)
           + toDouble(state.value(kUnrealizedPnl), 0.0);
}

double resolveOrderAvailableCapital(bool percentMode, const BlueprintRuntimeMarketSnapshot &snapshot,
                                    const QString &mode, BlueprintRuntimeState &state)
{
    const bool spot = BlueprintRuntimeAccounting::isSpotRuntimeMarket(state);
    if (mode == u"backtest" && spot) {
        BlueprintRuntimeAccounting::ensureBacktestSpotCashState(state);
        QCborValue cash = state.value(kCashLower);
        if (isAbsent(cash))
            cash = state.value(kCashUpper);
        const double balance = toDouble(cash, toDouble(state.value(BlueprintRuntimeStateNames::backtestInitialCapital),
                                                       10000.0));
        return std::max(balance, 0.0);
    }
    if (mode == u"backtest") {
        const double margin = resolveBacktestFuturesMarginBalance(state);
        const bool liquidated = !(margin > kFlatQty);
        state.insert(kMarginBalance, margin);
        state.insert(BlueprintRuntimeStateNames::statsLiquidated, liquidated);
        if (liquidated)
            return 0.0;
        return percentMode ? margin * BlueprintRuntimeAccounting::resolveBacktestFuturesLeverage(state) : margin;
    }
    const double balance = std::max(accountBalance(snapshot, state), 0.0);
    return !spot && percentMode ? balance * BlueprintRuntimeAccounting::resolveRuntimeFuturesLeverage(state) : balance;
}

QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                          const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                          BlueprintRuntimeState &state, const BlueprintNodeSchema &schema)
{
    return buildOrderIntent(inputs, snapshot, node, nowMs, mode, state, schema, {});
}

QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                          const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                          BlueprintRuntimeState &state, const BlueprintNodeSchema &schema, const ExtraEntries &entries)
{
    const QCborMap &params = node.params();
    const QString symbol = resolveSymbol(inputs, state);
    // The params are read once per shape.
    const bool futures = !BlueprintRuntimeAccounting::isSpotRuntimeMarket(state);
    ExtraShape &shape = extraShapeOf(params, futures, entries);
    const OrderSettings &settings = shape.settings;
    QString configuredSide;
    if (settings.configuredSide) {
        configuredSide = *settings.configuredSide;
    } else {
        const BlueprintParamSchema *sideSchema = schema.paramByKey(u"side");
        configuredSide = textOr(sideSchema ? sideSchema->defaultValue : QCborValue(), QStringLiteral("auto")).toUpper();
    }
    const QString kind = orderKindOf(schema.id);
    const double marketPrice = resolveReferencePrice(snapshot, nowMs, mode, state, symbol);
    double price = toDouble(inputs.value(QLatin1StringView("price")), marketPrice);
    const QString side = resolveOrderSide(configuredSide, inputs, kind, state, symbol);
    const bool buy = side == u"BUY";
    const double value = settings.value;
    const QString &qtyMode = settings.qtyMode;
    const bool percentMode = isPercentMode(qtyMode);
    const double capital = resolveOrderAvailableCapital(percentMode, snapshot, mode, state);
    const BlueprintRuntimeAccounting::PositionKeys held = positionKeys(symbol);
    const double position = toDouble(state.value(held.qty));
    const bool reduces = (position > 0 && !buy) || (position < 0 && buy);

    // The sizing values of "extra" after the sides, in key order (qtyMode, baseValue,
    // openPrice, openAmount, closePrice, closeAmount, openTimeMs, closeTimeMs).
    std::array<QCborValue, 8> sizing;
    double qty = 0.0;
    if (kind == u"close_position") {
        const double closeValue = settings.closeValue;
        qty = std::abs(position);
        if (settings.closeMode == u"quantity")
            qty = std::min(qty, closeValue);
        else if (isPercentMode(settings.closeMode))
            qty = percentOf(qty, closeValue);
        const double avgPrice = toDouble(state.value(held.avgPrice));
        const qint64 openMs = toInt(state.value(held.openTimeMs));
        if (settings.closeLimit) {
            const double offset = settings.closeOffset;
            price = buy ? price * (1 - offset / 100) : price * (1 + offset / 100);
        }
        sizing = {settings.closeModeValue, closeValue, avgPrice, qty * avgPrice, price, qty * price, openMs, nowMs};
    } else {
        double orderValue = resolveOpenOrderValueByMode(qtyMode, capital, value);
        if (kind == u"place_limit") {
            const double offset = settings.limitOffset;
            price = buy ? price * (1 - offset / 100) : price * (1 + offset / 100);
        }
        if (percentMode && reduces && std::abs(position) > kFlatQty) {
            qty = percentOf(std::abs(position), value);
            orderValue = qty * price;
        } else {
            qty = price > 0 ? std::abs(orderValue / price) : 0.0;
        }
        sizing = {settings.qtyModeValue, value, price, orderValue, 0.0, 0.0, 0, 0};
    }
    // Made from the shape's prototype, so no key is searched for or encoded
    // again and the params are not written: only the values that differ from
    // the ones the shape's first order wrote are.
    // Order after order repeats these texts: each one's last ones are compared, not hashed.
    enum Text { ConfiguredSide, Side, NodeId, Kind, Symbol, TextCount };
    thread_local std::array<BlueprintRuntimeKeptTextSlot, TextCount> texts;
    const QCborValue sideValue = texts[Side].of(side);
    const std::array<QCborValue, kWrittenSizing>
        written{texts[ConfiguredSide].of(configuredSide),
                sideValue,
                sizing[0],
                sizing[1],
                sizing[2],
                sizing[3],
                sizing[4],
                sizing[5],
                sizing[6],
                sizing[7],
                capital,
                futures ? QCborValue(BlueprintRuntimeAccounting::resolveRuntimeFuturesLeverage(state)) : QCborValue()};
    thread_local std::vector<QCborValue> values;
    values.clear();
    for (const qsizetype source : shape.sources)
        values.push_back(source < kWrittenSizing ? written[size_t(source)] : entries[source - kWrittenSizing].second);
    const QCborMap extra = shape.extra->make(values);
    const QCborValue intentId = intentIdValueOf(node.id(), nowMs);
    QCborMap intent = shape.intent->make({intentId, texts[NodeId].of(node.id()), texts[Kind].of(kind),
                                          texts[Symbol].of(symbol), sideValue, qty, price, extra});
    if (!shape.holdsPlotKeys) {
        // Each field as collectOrderIntents reads it from the map: every text is one.
        BlueprintRuntimeOrderIntent typed;
        typed.intentId = intentId.toString();
        typed.sourceNodeId = node.id();
        typed.symbol = symbol;
        typed.side = side;
        typed.qty = qty;
        typed.requestedPrice = price;
        typed.fillPrice = price;
        typed.orderType = kind;
        typed.status = QStringLiteral("INTENT");
        typed.extra = extra;
        madeIntents().keep(intent, std::move(typed), shape.serial);
    }
    return intent;
}

quint64 madeExtraShape(const QCborMap &extra)
{
    return madeIntents().shapeOfExtra(extra);
}

bool madeWithoutOrderPlots(const QCborMap &extra)
{
    return madeExtraShape(extra) != 0;
}

bool madeWithoutOrderPlots(const QCborValue &intent)
{
    return intent.isMap() && madeIntents().typedOf(intent.toMap()) != nullptr;
}

QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                       const BlueprintRuntimeSchemaMap &schemas)
{
    QList<BlueprintRuntimeOrderIntent> intents;
    // Most ticks hand over no outputs (no node holds an intent): nothing to walk.
    if (outputs.isEmpty())
        return intents;
    // The outputs are few (those of the nodes holding an intent and of the
    // nodes their plots name): their places in the plan's order are looked
    // up, last first, instead of walking every node of the plan.
    std::vector<std::pair<qsizetype, QString>> placed;
    for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
        if (const qsizetype at = schemas.order.indexOf(it.key()); at >= 0)
            placed.emplace_back(at, it.key());
    }
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // The ids taken so far: a tick's intents are few, so a list searched in
    // turn costs less than a set made and dropped for them.
    QStringList seen;
    for (const auto &[place, nodeId] : placed) {
        const BlueprintNodeSchemaPtr schema = schemas.byId.value(nodeId);
        if (!schema
            || (schema->category != BlueprintNodeCategory::order
                && schema->category != BlueprintNodeCategory::function))
            continue;
        const auto output = outputs.constFind(nodeId);
        if (output == outputs.cend())
            continue;
        // Looked up once for the test and the read.
        const QCborValue intentValue = output->value(QLatin1StringView("intent"));
        if (!intentValue.isMap())
            continue;
        const QCborMap map = intentValue.toMap();
        if (const BlueprintRuntimeOrderIntent *typed = madeIntents().typedOf(map)) {
            if (seen.contains(typed->intentId))
                continue;
            seen.append(typed->intentId);
            intents.append(*typed);
            continue;
        }
        // The intents order nodes make hold these keys at the same places
        // (buildOrderIntent's order): each is read there without a search.
        enum Key { IntentId, SourceNodeId, OrderType, Symbol, Side, Qty, Price, Extra, KeyCount };
        thread_local const std::array<KeyPlaceHint, KeyCount> hints{KeyPlaceHint(QLatin1StringView("intentId")),
                                                                    KeyPlaceHint(QLatin1StringView("sourceNodeId")),
                                                                    KeyPlaceHint(QLatin1StringView("orderType")),
                                                                    KeyPlaceHint(QLatin1StringView("symbol")),
                                                                    KeyPlaceHint(QLatin1StringView("side")),
                                                                    KeyPlaceHint(QLatin1StringView("qty")),
                                                                    KeyPlaceHint(QLatin1StringView("price")),
                                                                    KeyPlaceHint(QLatin1StringView("extra"))};
        const auto valueOf = [&](Key key) {
            const auto found = hints[key].find(map);
            return found == map.constEnd() ? QCborValue() : QCborValue(found.value());
        };
        const auto text = [&](Key key, const QString &fallback) {
            const QCborValue value = valueOf(key);
            return isAbsent(value) ? fallback : textOr(value, fallback);
        };
        BlueprintRuntimeOrderIntent intent;
        // The id's fallback is made only for an intent without a text id.
        const QCborValue id = valueOf(IntentId);
        intent.intentId = id.isString() ? id.toString() : text(IntentId, QStringLiteral("intent_") + nodeId);
        if (seen.contains(intent.intentId))
            continue;
        seen.append(intent.intentId);
        intent.sourceNodeId = text(SourceNodeId, nodeId);
        intent.symbol = text(Symbol, QStringLiteral("BTCUSDT"));
        intent.side = text(Side, QStringLiteral("BUY"));
        intent.qty = toDouble(valueOf(Qty), 0.0);
        intent.requestedPrice = toDouble(valueOf(Price), 0.0);
        intent.fillPrice = intent.requestedPrice;
        intent.orderType = text(OrderType, QStringLiteral("market"));
        intent.status = QStringLiteral("INTENT");
        // An extra without order-plot references or templates comes out as it
        // is: it is not copied to find that out.
        const QCborMap extra = valueOf(Extra).toMap();
        const bool plots = extra.contains(QLatin1StringView("plotRefs"))
                           || extra.contains(QLatin1StringView("plotTemplates"));
        intent.extra = plots ? BlueprintRuntimeChartMarkers::hydrateOrderPlotTemplates(extra, outputs) : extra;
        intents.append(std::move(intent));
    }
    return intents;
}

} // namespace BlueprintRuntimeOrderIntents
