#include "core/orders/service/position_tp_sl.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QSet>

namespace {

const QString kTakeProfitPrice = QStringLiteral("takeProfitPrice");
const QString kStopLossPrice = QStringLiteral("stopLossPrice");

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QLatin1String(key)));
}

double number(const QVariantMap &row, const QString &key)
{
    return RowReaders::toDouble(row.value(key));
}

// "BUY" for a long, "SELL" for a short, else the row's side.
QString positionKeySide(const QVariantMap &position)
{
    const QString positionSide = text(position, "positionSide").toUpper();
    if (positionSide == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (positionSide == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    return text(position, "side").toUpper();
}

struct Aggregate {
    double takeProfit = 0;
    double stopLoss = 0;
    QString tpAlgoId, tpClientAlgoId, slAlgoId, slClientAlgoId;
};

void storeIds(QString &id, QString &clientId, const QString &orderId, const QString &orderClientId)
{
    if (!orderId.isEmpty())
        id = orderId;
    if (!orderClientId.isEmpty())
        clientId = orderClientId;
}

void writeIfNotEmpty(QVariantMap &row, const char *key, const QString &value)
{
    if (!value.isEmpty())
        row.insert(QLatin1String(key), value);
}

} // namespace

void PositionTpSl::applyFromOpenOrders(QList<QVariantMap> &positions, const QList<QVariantMap> &openOrders)
{
    if (positions.isEmpty() || openOrders.isEmpty())
        return;

    QHash<QString, double> entryPrices;
    QHash<QString, QSet<QString>> sidesBySymbol;
    for (const QVariantMap &position : positions) {
        const QString symbol = text(position, "symbol").toUpper();
        const QString side = positionKeySide(position);
        if (symbol.isEmpty() || side.isEmpty())
            continue;
        const double entry = number(position, QStringLiteral("openAvgPrice"));
        if (entry > 0)
            entryPrices.insert(symbol + u'|' + side, entry);
        sidesBySymbol[symbol].insert(side);
    }

    QHash<QString, Aggregate> byKey;
    for (const QVariantMap &order : openOrders) {
        const bool protectivePlan = (RowReaders::flag(order, QStringLiteral("isPlan"))
                                     || RowReaders::flag(order, QStringLiteral("isAlgo")))
                                    && OrderPolicies::of(OrderRowKeys::platformOf(order))->plansProtectPositions();
        if (!RowReaders::flag(order, QStringLiteral("reduceOnly"))
            && !RowReaders::flag(order, QStringLiteral("closePosition")) && !protectivePlan)
            continue;
        double takeProfit = number(order, kTakeProfitPrice);
        double stopLoss = number(order, kStopLossPrice);
        const QString symbol = text(order, "symbol").toUpper();
        if (symbol.isEmpty())
            continue;

        // A one-way order protects the position opposite to its side.
        const QString side = text(order, "side").toUpper();
        QString positionSide = text(order, "positionSide").toUpper();
        if (positionSide.isEmpty() || positionSide == QLatin1String("BOTH")) {
            if (side == QLatin1String("BUY"))
                positionSide = QStringLiteral("SHORT");
            else if (side == QLatin1String("SELL"))
                positionSide = QStringLiteral("LONG");
        }
        QString keySide = positionSide == QLatin1String("LONG")    ? QStringLiteral("BUY")
                          : positionSide == QLatin1String("SHORT") ? QStringLiteral("SELL")
                                                                   : side;
        if (protectivePlan && (positionSide.isEmpty() || positionSide == QLatin1String("BOTH"))) {
            const QSet<QString> sides = sidesBySymbol.value(symbol);
            if (sides.size() == 1)
                keySide = *sides.begin();
        }

        // A plain plan order does not say which leg it is: a price on the
        // profit side of the entry is a take-profit.
        const QString planType = RowReaders::trimmed(order.value(QStringLiteral("planType"))).toLower();
        const double entry = entryPrices.value(symbol + u'|' + keySide);
        if (protectivePlan && (planType.isEmpty() || planType == QLatin1String("normal_plan")) && !keySide.isEmpty()
            && entry > 0) {
            const bool isBuy = keySide == QLatin1String("BUY");
            if (stopLoss > 0 && takeProfit <= 0 && (isBuy ? stopLoss > entry : stopLoss < entry))
                std::swap(takeProfit, stopLoss);
            if (takeProfit > 0 && stopLoss <= 0 && (isBuy ? takeProfit < entry : takeProfit > entry))
                std::swap(takeProfit, stopLoss);
        }
        if ((takeProfit <= 0 && stopLoss <= 0) || keySide.isEmpty())
            continue;

        const QString id = RowReaders::trimmed(
            RowReaders::firstPresent(order, {QStringLiteral("algoId"), QStringLiteral("orderId")}));
        const QString clientId = RowReaders::trimmed(
            RowReaders::firstPresent(order, {QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")}));
        const bool isBuy = keySide == QLatin1String("BUY");
        Aggregate &aggregate = byKey[symbol + u'|' + keySide];
        if (takeProfit > 0
            && (aggregate.takeProfit <= 0
                || (isBuy ? takeProfit > aggregate.takeProfit : takeProfit < aggregate.takeProfit))) {
            aggregate.takeProfit = takeProfit;
            storeIds(aggregate.tpAlgoId, aggregate.tpClientAlgoId, id, clientId);
        }
        if (stopLoss > 0
            && (aggregate.stopLoss <= 0 || (isBuy ? stopLoss < aggregate.stopLoss : stopLoss > aggregate.stopLoss))) {
            aggregate.stopLoss = stopLoss;
            storeIds(aggregate.slAlgoId, aggregate.slClientAlgoId, id, clientId);
        }
    }
    if (byKey.isEmpty())
        return;

    for (QVariantMap &position : positions) {
        const QString symbol = text(position, "symbol").toUpper();
        const QString side = positionKeySide(position);
        const auto found = byKey.constFind(symbol + u'|' + side);
        if (symbol.isEmpty() || side.isEmpty() || found == byKey.constEnd())
            continue;
        if (found->takeProfit > 0)
            position.insert(kTakeProfitPrice, found->takeProfit);
        if (found->stopLoss > 0)
            position.insert(kStopLossPrice, found->stopLoss);
        writeIfNotEmpty(position, "tpAlgoId", found->tpAlgoId);
        writeIfNotEmpty(position, "tpClientAlgoId", found->tpClientAlgoId);
        writeIfNotEmpty(position, "slAlgoId", found->slAlgoId);
        writeIfNotEmpty(position, "slClientAlgoId", found->slClientAlgoId);
    }
}

PositionTpSlCaptures PositionTpSl::capture(const QList<QVariantMap> &positions)
{
    PositionTpSlCaptures captured;
    for (const QVariantMap &row : positions) {
        const QString key = OrderRowKeys::positionAudioKey(row);
        if (key.isEmpty())
            continue;
        const auto id = [&](const char *name) { return RowReaders::trimmed(row.value(QLatin1String(name))); };
        PositionTpSlCapture entry{number(row, kTakeProfitPrice),
                                  number(row, kStopLossPrice),
                                  id("tpAlgoId"),
                                  id("tpClientAlgoId"),
                                  id("slAlgoId"),
                                  id("slClientAlgoId")};
        if (entry.takeProfitPrice > 0 || entry.stopLossPrice > 0 || !entry.tpAlgoId.isEmpty()
            || !entry.tpClientAlgoId.isEmpty() || !entry.slAlgoId.isEmpty() || !entry.slClientAlgoId.isEmpty())
            captured.insert(key, entry);
    }
    return captured;
}

qint64 PositionTpSl::protectWindowMs(const QVariantMap &position)
{
    return OrderPolicies::of(OrderRowKeys::platformOf(position))->positionTpSlProtectWindowMs();
}

void PositionTpSlProtection::restoreIfMissing(QList<QVariantMap> &positions, const QString &accountKey,
                                              const PositionTpSlCaptures &captured,
                                              const std::function<bool(const QVariantMap &)> &maySeed)
{
    if (positions.isEmpty() || captured.isEmpty())
        return;
    const qint64 now = Clock::current().nowMs();
    for (QVariantMap &row : positions) {
        const QString audioKey = OrderRowKeys::positionAudioKey(row);
        const auto found = captured.constFind(audioKey);
        if (audioKey.isEmpty() || found == captured.constEnd())
            continue;
        const qint64 window = PositionTpSl::protectWindowMs(row);
        const bool seeding = maySeed && maySeed(row);
        const bool tpRestored = restoreSide(row, accountKey, true, found->takeProfitPrice, window, seeding, now);
        const bool slRestored = restoreSide(row, accountKey, false, found->stopLossPrice, window, seeding, now);

        const auto fillId = [&](const char *key, const QString &capturedId, bool sideShows) {
            if (sideShows && RowReaders::text(row.value(QLatin1String(key))).isEmpty() && !capturedId.isEmpty())
                row.insert(QLatin1String(key), capturedId);
        };
        const bool tpShows = tpRestored || number(row, kTakeProfitPrice) > 0;
        const bool slShows = slRestored || number(row, kStopLossPrice) > 0;
        fillId("tpAlgoId", found->tpAlgoId, tpShows);
        fillId("tpClientAlgoId", found->tpClientAlgoId, tpShows);
        fillId("slAlgoId", found->slAlgoId, slShows);
        fillId("slClientAlgoId", found->slClientAlgoId, slShows);
    }
}

bool PositionTpSlProtection::restoreSide(QVariantMap &row, const QString &accountKey, bool takeProfit,
                                         double capturedPrice, qint64 windowMs, bool maySeed, qint64 nowMs)
{
    const QString &priceKey = takeProfit ? kTakeProfitPrice : kStopLossPrice;
    const QString key = OrderRowKeys::pendingPositionTpSlCueKey(accountKey, takeProfit, row);
    const auto entry = key.isEmpty() ? m_entries.constEnd() : m_entries.constFind(key);
    const bool hasEntry = entry != m_entries.constEnd();

    if (number(row, priceKey) > 0) {
        // The exchange shows the side again: its own value wins.
        remove(key);
        m_expiredPrices.remove(key);
        return false;
    }
    const double candidate = hasEntry && entry->price > 0 ? entry->price : capturedPrice;
    if (candidate <= 0) {
        remove(key);
        return false;
    }
    if (windowMs == 0)
        return false;

    double value = candidate;
    if (windowMs > 0) {
        if (hasEntry && entry->price > 0 && nowMs - entry->seededAtMs <= windowMs) {
            value = entry->price;
        } else {
            if (hasEntry)
                expire(key);
            // A value this class put back itself does not start a new window.
            const auto expired = m_expiredPrices.constFind(key);
            const bool restoredBefore = expired != m_expiredPrices.constEnd()
                                        && RowReaders::isNear(*expired, capturedPrice);
            if (!maySeed || capturedPrice <= 0 || key.isEmpty() || restoredBefore)
                return false;
            m_entries.insert(key, Entry{capturedPrice, nowMs});
            m_expiredPrices.remove(key);
            value = capturedPrice;
        }
    }
    row.insert(priceKey, value);
    return true;
}

void PositionTpSlProtection::protectStale(QList<QVariantMap> &positions, const QString &accountKey)
{
    if (positions.isEmpty() || accountKey.isEmpty())
        return;
    const qint64 now = Clock::current().nowMs();
    for (QVariantMap &row : positions) {
        const qint64 window = PositionTpSl::protectWindowMs(row);
        if (window == 0 || !OrderPolicies::of(OrderRowKeys::platformOf(row))->protectsPositionTpSlFromStaleSnapshots())
            continue;
        for (const bool takeProfit : {true, false}) {
            const QString key = OrderRowKeys::pendingPositionTpSlCueKey(accountKey, takeProfit, row);
            const auto entry = m_entries.constFind(key);
            if (key.isEmpty() || entry == m_entries.constEnd() || entry->price <= 0)
                continue;
            if (window > 0 && now - entry->seededAtMs > window) {
                expire(key);
                continue;
            }
            const QString &priceKey = takeProfit ? kTakeProfitPrice : kStopLossPrice;
            const double incoming = number(row, priceKey);
            const double protectedPrice = entry->price;
            if (RowReaders::isNear(incoming, protectedPrice))
                continue;
            row.insert(priceKey, protectedPrice);
            for (const char *alias : takeProfit ? std::initializer_list<const char *>{"tpOrdPx", "tp"}
                                                : std::initializer_list<const char *>{"slTriggerPx", "sl"})
                row.insert(QLatin1String(alias), protectedPrice);
            const QString side = RowReaders::text(
                RowReaders::firstPresent(row, {QStringLiteral("positionSide"), QStringLiteral("side")}));
            debugPrint(QStringLiteral("[TradeLine][modify-tpsl][protect-stale-position-%1] accountKey=%2 symbol=%3 "
                                      "side=%4 incomingPrice=%5 protectedPrice=%6")
                           .arg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"), accountKey,
                                text(row, "symbol"), side, RowReaders::text(incoming),
                                RowReaders::text(protectedPrice)));
        }
    }
}

void PositionTpSlProtection::expire(const QString &key)
{
    const auto entry = m_entries.constFind(key);
    if (entry == m_entries.constEnd())
        return;
    m_expiredPrices.insert(key, entry->price);
    m_entries.erase(entry);
}
