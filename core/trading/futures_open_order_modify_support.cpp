#include "core/trading/futures_open_order_modify_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/web_socket_stream_service.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/service_locator.h"

#include <array>

namespace {

using Support = TradingUseCaseSupport;

// The exchange's own identifiers, attached take-profit/stop-loss data and
// tick sizes that the OKX amend paths read and a pending row may lack.
const std::array<const char *, 16> kBackfillKeys = {"ordId",          "clOrdId",         "algoClOrdId",
                                                    "attachAlgoOrds", "tpOrdPx",         "tpTriggerPx",
                                                    "tpOrdKind",      "tpTriggerPxType", "slTriggerPx",
                                                    "slOrdPx",        "slTriggerPxType", "amendPxOnTriggerType",
                                                    "okxTickSz",      "tickSz",          "instId",
                                                    "rawSymbol"};

constexpr double kEpsilon = 1e-8;

bool isKeptValue(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return false;
    if (value.typeId() == QMetaType::QString)
        return !value.toString().trimmed().isEmpty();
    if (value.typeId() == QMetaType::QVariantList)
        return !value.toList().isEmpty();
    return true;
}

QVariant deepCopy(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList copy;
        for (const QVariant &entry : value.toList())
            copy.append(entry.typeId() == QMetaType::QVariantMap ? QVariant(QVariantMap(entry.toMap())) : entry);
        return copy;
    }
    return value;
}

// The id of a kind, read through its alias key.
QString identity(const QVariantMap &row, const char *key, const char *alias = nullptr)
{
    QStringList keys{QString::fromLatin1(key)};
    if (alias)
        keys << QString::fromLatin1(alias);
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys));
}

struct OrderIdentity {
    QString orderId, clientOrderId, algoId, clientAlgoId;

    static OrderIdentity of(const QVariantMap &row)
    {
        return {identity(row, "orderId", "ordId"), identity(row, "clientOrderId", "clOrdId"), identity(row, "algoId"),
                identity(row, "clientAlgoId", "algoClOrdId")};
    }

    bool sharesAnyWith(const OrderIdentity &other) const
    {
        const auto same = [](const QString &mine, const QString &theirs) { return !mine.isEmpty() && mine == theirs; };
        return same(orderId, other.orderId) || same(clientOrderId, other.clientOrderId) || same(algoId, other.algoId)
               || same(clientAlgoId, other.clientAlgoId);
    }
};

// The leg's value of the key, else the source row's.
QVariant legOrSource(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow, const QString &key)
{
    if (leg && !RowReaders::isMissing(leg->value(key)))
        return leg->value(key);
    return sourceRow.value(key);
}

// The normalised "type", else "algoOrderType", of a row.
QString normalizedAlgoTypeOf(const QVariantMap &row)
{
    const QString type = FuturesOpenOrderModifySupport::normalizeBinanceProtectiveAlgoType(
        row.value(QStringLiteral("type")));
    return type.isEmpty() ? FuturesOpenOrderModifySupport::normalizeBinanceProtectiveAlgoType(
               row.value(QStringLiteral("algoOrderType")))
                          : type;
}

// The algo type of an existing Binance order group: the entry's own type first.
QString resolveExistingBinanceAlgoType(const QVariantMap &row)
{
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() == QMetaType::QVariantList) {
        const QList<QVariantMap> entries = Support::mapList(grouped);
        for (const bool entriesOnly : {true, false}) {
            for (const QVariantMap &entry : entries) {
                if (entriesOnly && Support::isClosingOrder(entry))
                    continue;
                if (const QString type = normalizedAlgoTypeOf(entry); !type.isEmpty())
                    return type;
            }
        }
        return {};
    }
    if (const QString type = normalizedAlgoTypeOf(row); !type.isEmpty())
        return type;
    return FuturesOpenOrderModifySupport::normalizeBinanceProtectiveAlgoType(row.value(QStringLiteral("planType")));
}

std::optional<OrderSide> sideOf(const QVariantMap &row)
{
    const QString side = Support::upper(row, QStringLiteral("side"));
    if (side == QLatin1String("BUY"))
        return OrderSide::buy;
    if (side == QLatin1String("SELL"))
        return OrderSide::sell;
    return std::nullopt;
}

} // namespace

QVariantMap FuturesOpenOrderModifySupport::resolveSourceRow(const QVariantMap &row)
{
    QVariantMap source = row;
    if (RowReaders::flag(row, QStringLiteral("isPendingModify"))) {
        const std::array<std::pair<const char *, const char *>, 4> restored = {{
            {"pendingSourceOrderId", "orderId"},
            {"pendingSourceClientOrderId", "clientOrderId"},
            {"pendingSourceAlgoId", "algoId"},
            {"pendingSourceClientAlgoId", "clientAlgoId"},
        }};
        for (const auto &[from, to] : restored) {
            if (const QString id = Support::trimmed(row, QString::fromLatin1(from)); !id.isEmpty())
                source.insert(QString::fromLatin1(to), id);
        }
    }
    if (const std::optional<QVariantMap> live = findRawOpenOrderByIdentity(source))
        backfillRawFields(*live, source);
    return source;
}

std::optional<QVariantMap> FuturesOpenOrderModifySupport::findRawOpenOrderByIdentity(const QVariantMap &query)
{
    const QString accountKey = Support::trimmed(query, QStringLiteral("accountKey"));
    const QString symbol = Support::upper(query, QStringLiteral("symbol"));
    const OrderIdentity wanted = OrderIdentity::of(query);
    const TradingSnapshot snapshot = OrderServiceTradingSnapshotGateway::instance().buildSnapshot(accountKey);
    for (const UnifiedOrder &order : snapshot.futuresOpenOrders) {
        const QVariantMap &candidate = order.raw();
        if (Support::trimmed(candidate, QStringLiteral("accountKey")) != accountKey
            && !Support::belongsToAccount(candidate, accountKey))
            continue;
        const QString candidateSymbol = Support::upper(candidate, QStringLiteral("symbol"));
        if (!symbol.isEmpty() && !candidateSymbol.isEmpty() && candidateSymbol != symbol)
            continue;
        if (wanted.sharesAnyWith(OrderIdentity::of(candidate)))
            return candidate;
    }
    return std::nullopt;
}

void FuturesOpenOrderModifySupport::backfillRawFields(const QVariantMap &exchangeRow, QVariantMap &target)
{
    for (const char *name : kBackfillKeys) {
        const QString key = QString::fromLatin1(name);
        if (isKeptValue(target.value(key)))
            continue;
        const QVariant value = exchangeRow.value(key);
        if (RowReaders::isMissing(value))
            continue;
        target.insert(key, deepCopy(value));
    }
}

bool FuturesOpenOrderModifySupport::isBybitTargetOrderStillOpen(const QString &accountKey, const QString &symbol,
                                                                const QVariantMap &row)
{
    QVariantMap query = row;
    query.insert(QStringLiteral("accountKey"), accountKey);
    query.insert(QStringLiteral("symbol"), symbol);
    query.insert(QStringLiteral("platform"), QStringLiteral("BYBIT"));
    const std::optional<QVariantMap> found = findRawOpenOrderByIdentity(query);
    return found && Support::upper(*found, QStringLiteral("platform")) == QLatin1String("BYBIT");
}

double FuturesOpenOrderModifySupport::resolveTriggerPrice(const QVariantMap &row)
{
    const double stopPrice = Support::number(row, QStringLiteral("stopPrice"));
    if (stopPrice > 0)
        return stopPrice;
    const double takeProfit = Support::number(row, QStringLiteral("takeProfitPrice"));
    const double stopLoss = Support::number(row, QStringLiteral("stopLossPrice"));
    if (takeProfit > 0 && !(stopLoss > 0))
        return takeProfit;
    if (stopLoss > 0 && !(takeProfit > 0))
        return stopLoss;
    return 0;
}

double FuturesOpenOrderModifySupport::resolveReferencePrice(const QVariantMap &row, double fallbackPrice)
{
    if (const double current = Support::number(row, QStringLiteral("currentPrice")); current > 0)
        return current;
    const QString symbol = Support::upper(row, QStringLiteral("symbol"));
    if (!symbol.isEmpty()) {
        if (auto *streams = ServiceLocator::instance().find<WebSocketStreamService>()) {
            if (const std::optional<double> close = streams->getLastKlineClose(symbol); close && *close > 0)
                return *close;
        }
    }
    if (const double price = Support::number(row, QStringLiteral("price")); price > 0)
        return price;
    return fallbackPrice > 0 ? fallbackPrice : 0;
}

OrderTypeKind FuturesOpenOrderModifySupport::resolveOrderTypeKind(bool triggerOrder, const QString &orderType,
                                                                  const QVariantMap &row)
{
    if (!triggerOrder)
        return OrderTypeKind::limit;
    const QString type = orderType.trimmed().toUpper();
    const QString label = Support::trimmed(row, QStringLiteral("typeLabel"));
    const QString algo = Support::upper(row, QStringLiteral("algoOrderType"));
    const auto labelHas = [&label](const QString &key, const char *english) {
        const QString translated = i18n(key);
        return (!translated.isEmpty() && label.contains(translated))
               || label.toLower().contains(QLatin1String(english));
    };
    const bool marketMark = type.contains(QLatin1String("MARKET")) || algo.contains(QLatin1String("MARKET"))
                            || labelHas(QStringLiteral("market_price"), "market");
    const bool limitMark = type.contains(QLatin1String("LIMIT")) || algo.contains(QLatin1String("LIMIT"))
                           || labelHas(QStringLiteral("limit_label"), "limit");
    if (limitMark && !marketMark)
        return OrderTypeKind::limitStopLoss;
    if (marketMark && !limitMark)
        return OrderTypeKind::marketStopLoss;
    return type.contains(QLatin1String("LIMIT")) ? OrderTypeKind::limitStopLoss : OrderTypeKind::marketStopLoss;
}

QString FuturesOpenOrderModifySupport::resolveAlgoType(bool hasSl, bool hasTp, bool binance, bool stopKind,
                                                       const QVariantMap &row)
{
    if (binance && stopKind) {
        if (const QString existing = resolveExistingBinanceAlgoType(row); !existing.isEmpty())
            return existing;
    }
    if (hasTp && !hasSl)
        return QStringLiteral("TAKE_PROFIT_MARKET");
    if (hasSl && !hasTp)
        return QStringLiteral("STOP_MARKET");
    if (hasTp && hasSl)
        return {};
    const QString type = Support::text(row, QStringLiteral("type")).toUpper();
    const QString plan = Support::text(row, QStringLiteral("planType")).toUpper();
    if (type.contains(QLatin1String("TAKE_PROFIT")) || plan.contains(QLatin1String("PROFIT")))
        return QStringLiteral("TAKE_PROFIT_MARKET");
    if (type.startsWith(QLatin1String("STOP")) || plan.contains(QLatin1String("LOSS")))
        return QStringLiteral("STOP_MARKET");
    return {};
}

QString FuturesOpenOrderModifySupport::normalizeBinanceProtectiveAlgoType(const QVariant &value)
{
    const QString type = RowReaders::upper(value);
    for (const char *known : {"STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET"}) {
        if (type == QLatin1String(known))
            return type;
    }
    return {};
}

QString FuturesOpenOrderModifySupport::resolveBinanceProtectiveAlgoType(const std::optional<QVariantMap> &leg,
                                                                        const QVariantMap &sourceRow, bool isTp)
{
    if (leg) {
        if (const QString type = normalizedAlgoTypeOf(*leg); !type.isEmpty())
            return type;
    }
    if (const QString type = normalizedAlgoTypeOf(sourceRow); !type.isEmpty())
        return type;
    return isTp ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET");
}

QString FuturesOpenOrderModifySupport::resolveBinanceWorkingType(const std::optional<QVariantMap> &leg,
                                                                 const QVariantMap &sourceRow)
{
    const QString workingType = RowReaders::upper(legOrSource(leg, sourceRow, QStringLiteral("workingType")));
    if (workingType == QLatin1String("MARK_PRICE") || workingType == QLatin1String("CONTRACT_PRICE"))
        return workingType;
    const QString triggerType =
        RowReaders::trimmed(legOrSource(leg, sourceRow, QStringLiteral("triggerPriceType"))).toLower();
    return triggerType == QLatin1String("mark") ? QStringLiteral("MARK_PRICE") : QStringLiteral("CONTRACT_PRICE");
}

std::optional<bool> FuturesOpenOrderModifySupport::resolveBinancePriceProtect(const std::optional<QVariantMap> &leg,
                                                                              const QVariantMap &sourceRow)
{
    const QVariant value = legOrSource(leg, sourceRow, QStringLiteral("priceProtect"));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const std::optional<double> number = RowReaders::number(value); number && value.typeId() != QMetaType::QString)
        return *number != 0;
    const QString text = RowReaders::trimmed(value).toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

OrderSide FuturesOpenOrderModifySupport::resolveBinanceTpSlCloseSide(const QVariantMap &row)
{
    if (Support::isClosingOrder(row)) {
        if (const std::optional<OrderSide> side = sideOf(row))
            return *side;
    }
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() == QMetaType::QVariantList) {
        for (const QVariantMap &entry : Support::mapList(grouped)) {
            if (!Support::isClosingOrder(entry))
                continue;
            if (const std::optional<OrderSide> side = sideOf(entry))
                return *side;
        }
    }
    return Support::upper(row, QStringLiteral("side")) == QLatin1String("SELL") ? OrderSide::buy : OrderSide::sell;
}

std::optional<QString> FuturesOpenOrderModifySupport::validateBinanceProtectiveTrigger(const QString &algoType,
                                                                                       bool isTp, OrderSide closeSide,
                                                                                       double referencePrice,
                                                                                       double triggerPrice)
{
    if (!(triggerPrice > 0) || !(referencePrice > 0))
        return std::nullopt;
    const QString type = normalizeBinanceProtectiveAlgoType(algoType);
    if (type.isEmpty())
        return std::nullopt;
    const bool buy = closeSide == OrderSide::buy;
    const bool stop = type.startsWith(QLatin1String("STOP"));
    const bool firesBelow = triggerPrice <= referencePrice + kEpsilon;
    const bool firesAbove = triggerPrice >= referencePrice - kEpsilon;
    // A buy stop fires at or below the price, a buy take-profit at or above; a sell the other way round.
    const bool firesAtOnce = stop == buy ? firesBelow : firesAbove;
    if (!firesAtOnce)
        return std::nullopt;
    return i18n(QStringLiteral("binance_trigger_would_immediately_execute"),
                {{QStringLiteral("kind"),
                  i18n(isTp ? QStringLiteral("take_profit_label") : QStringLiteral("stop_loss_label"))},
                 {QStringLiteral("referencePrice"), GeneralUtils::formatDecimalText(referencePrice)},
                 {QStringLiteral("directionText"), i18n(buy ? QStringLiteral("binance_close_short_direction")
                                                            : QStringLiteral("binance_close_long_direction"))},
                 {QStringLiteral("orderType"), type}});
}
