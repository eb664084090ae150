#include "core/trading/futures_open_order_modify_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/market/web_socket_stream_service.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/service_locator.h"

#include <array>

namespace {

using Support = TradingUseCaseSupport;

// The exchange's own identifiers, attached take-profit/stop-loss data and
// tick sizes that amend paths read and a pending row may lack.
const std::array<const char *, 15> kBackfillKeys = {"ordId",          "clOrdId",         "algoClOrdId",
                                                    "attachAlgoOrds", "tpOrdPx",         "tpTriggerPx",
                                                    "tpOrdKind",      "tpTriggerPxType", "slTriggerPx",
                                                    "slOrdPx",        "slTriggerPxType", "amendPxOnTriggerType",
                                                    "tickSz",         "instId",          "rawSymbol"};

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
    QStringList keys;
    for (const char *name : kBackfillKeys)
        keys << QString::fromLatin1(name);
    const QString platform = RowReaders::firstNonEmptyText(exchangeRow, {QStringLiteral("platform")});
    keys << TpSlEditors::of(platform.isEmpty() ? Support::trimmed(target, QStringLiteral("platform")) : platform)
                ->ownOpenOrderEditFields();
    for (const QString &key : std::as_const(keys)) {
        if (isKeptValue(target.value(key)))
            continue;
        const QVariant value = exchangeRow.value(key);
        if (RowReaders::isMissing(value))
            continue;
        target.insert(key, deepCopy(value));
    }
}

bool FuturesOpenOrderModifySupport::isStillListed(const QString &accountKey, const QString &platform,
                                                  const QString &symbol, const QVariantMap &row)
{
    const QString wanted = platform.trimmed().toUpper();
    QVariantMap query = row;
    query.insert(QStringLiteral("accountKey"), accountKey);
    query.insert(QStringLiteral("symbol"), symbol);
    query.insert(QStringLiteral("platform"), wanted);
    const std::optional<QVariantMap> found = findRawOpenOrderByIdentity(query);
    return found && Support::upper(*found, QStringLiteral("platform")) == wanted;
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

QString FuturesOpenOrderModifySupport::resolveAlgoType(bool hasSl, bool hasTp, const QString &groupAlgoType,
                                                       const QVariantMap &row)
{
    if (!groupAlgoType.isEmpty())
        return groupAlgoType;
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
