#include "core/trading/futures_trade_protection_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/debug_printer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

namespace {

using Support = TradingUseCaseSupport;

const QString kGroupPrefix = QStringLiteral("lm_otsl_");

const QStringList kIdentityKeys = {QStringLiteral("algoId"), QStringLiteral("orderId"), QStringLiteral("clientAlgoId"),
                                   QStringLiteral("clientOrderId")};

QSet<QString> identitiesOf(const QVariantMap &row)
{
    QSet<QString> ids;
    for (const QString &key : kIdentityKeys) {
        if (const QString id = Support::trimmed(row, key); !id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

// The first rule that decides: the order type, the plan type (a combined
// or plain plan decides "no"), the "_tp"/"_sl" client id, else a row that
// carries only that one of the two prices.
bool isProtectiveOrderOfKind(const QVariantMap &row, bool isTp)
{
    const QString type = Support::text(row, QStringLiteral("type")).toUpper();
    if (isTp ? type.contains(QLatin1String("TAKE_PROFIT"))
             : type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS")))
        return true;
    const QString plan = Support::text(row, QStringLiteral("planType")).toUpper();
    if (plan == QLatin1String("PROFIT_LOSS") || plan == QLatin1String("NORMAL_PLAN"))
        return false;
    if (isTp ? plan.contains(QLatin1String("TAKE")) || plan.contains(QLatin1String("PROFIT"))
             : plan.contains(QLatin1String("STOP")) || plan.contains(QLatin1String("LOSS")))
        return true;
    if (Support::text(row, QStringLiteral("clientAlgoId"))
            .toLower()
            .endsWith(isTp ? QLatin1String("_tp") : QLatin1String("_sl")))
        return true;
    const double own = Support::number(row, isTp ? QStringLiteral("takeProfitPrice") : QStringLiteral("stopLossPrice"));
    const double other = Support::number(row,
                                         isTp ? QStringLiteral("stopLossPrice") : QStringLiteral("takeProfitPrice"));
    return own > 0 && !(other > 0);
}

QString keySideOf(const QVariantMap &row)
{
    return FuturesTradeProtectionSupport::resolvePositionKeySide(Support::text(row, QStringLiteral("positionSide")),
                                                                 Support::text(row, QStringLiteral("side")));
}

// Rows of the account on the platform and symbol, copied from the order service's list.
QList<QVariantMap> listedFuturesOpenOrders(const QString &accountKey, const QString &platformKey, const QString &symbol)
{
    QList<QVariantMap> rows;
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return rows;
    for (const QVariantMap &row : orders->futuresOpenOrders.value()) {
        if (Support::belongsToAccount(row, accountKey) && Support::upper(row, QStringLiteral("platform")) == platformKey
            && Support::upper(row, QStringLiteral("symbol")) == symbol)
            rows.append(row);
    }
    return rows;
}

bool isClosingOrConditional(const QVariantMap &row)
{
    return Support::isClosingOrder(row) || RowReaders::flag(row, QStringLiteral("isAlgo"))
           || RowReaders::flag(row, QStringLiteral("isPlan"));
}

// The group of a client id "lm_otsl_<ms>_tp" / "_sl"; "" for any other id.
QString groupPrefixOf(const QString &clientAlgoId)
{
    const QString id = clientAlgoId.trimmed();
    if (!id.startsWith(kGroupPrefix) || !(id.endsWith(QLatin1String("_tp")) || id.endsWith(QLatin1String("_sl"))))
        return {};
    return id.left(id.size() - 3);
}

// The orders to cancel, each once, each cancelled alone.
class CancelList {
public:
    void add(QVariantMap entry)
    {
        entry.insert(QStringLiteral("disableGroupedCancel"), true);
        QString key = RowReaders::firstNonEmptyText(entry, kIdentityKeys);
        if (key.isEmpty())
            key = QStringList{Support::text(entry, QStringLiteral("symbol")),
                              Support::text(entry, QStringLiteral("side")),
                              Support::text(entry, QStringLiteral("type")),
                              Support::text(entry, QStringLiteral("positionSide"))}
                      .join(QLatin1Char('_'));
        if (m_keys.contains(key))
            return;
        m_keys.insert(key);
        m_entries.append(std::move(entry));
    }
    const QList<QVariantMap> &entries() const { return m_entries; }

private:
    QSet<QString> m_keys;
    QList<QVariantMap> m_entries;
};

QVariantMap legById(const FuturesTradeProtectionSupport::PositionLegs &legs, const QString &platform,
                    const QString &symbol, const QString &algoId, const QString &clientAlgoId)
{
    return {{QStringLiteral("platform"), platform},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("accountKey"), legs.accountKey},
            {QStringLiteral("isAlgo"), true},
            {QStringLiteral("algoId"), algoId},
            {QStringLiteral("orderId"), algoId},
            {QStringLiteral("clientAlgoId"), clientAlgoId},
            {QStringLiteral("clientOrderId"), clientAlgoId},
            {QStringLiteral("positionSide"), legs.positionSide},
            {QStringLiteral("reduceOnly"), true}};
}

QVariantMap siblingLeg(const QVariantMap &row, const QString &groupId, const char *suffix)
{
    QVariantMap copy = row;
    const QString clientId = groupId + QLatin1String(suffix);
    copy.insert(QStringLiteral("isAlgo"), true);
    copy.insert(QStringLiteral("algoId"), QString());
    copy.insert(QStringLiteral("orderId"), QString());
    copy.insert(QStringLiteral("clientAlgoId"), clientId);
    copy.insert(QStringLiteral("clientOrderId"), clientId);
    return copy;
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

QCoro::Task<> amendProtectiveOrder(QString accountKey, QString platform, QString algoId, QString clientAlgoId,
                                   bool isTp, double newPrice, QString symbol)
{
    const OrderResult result = co_await TpSlEditors::of(platform)->amendProtectiveOrder(
        {accountKey, nonEmpty(algoId), algoId.isEmpty() ? nonEmpty(clientAlgoId) : std::nullopt, symbol, isTp,
         newPrice});
    Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
}

} // namespace

QString FuturesTradeProtectionSupport::resolvePositionKeySide(const QString &positionSide, const QString &side)
{
    QString position = positionSide.trimmed().toUpper();
    const QString orderSide = side.trimmed().toUpper();
    if (position.isEmpty() || position == QLatin1String("BOTH")) {
        if (orderSide == QLatin1String("BUY"))
            position = QStringLiteral("LONG");
        else if (orderSide == QLatin1String("SELL"))
            position = QStringLiteral("SHORT");
    }
    if (position == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (position == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    return orderSide;
}

bool FuturesTradeProtectionSupport::isTakeProfitOrder(const QVariantMap &row)
{
    return isProtectiveOrderOfKind(row, true);
}

bool FuturesTradeProtectionSupport::isStopLossOrder(const QVariantMap &row)
{
    return isProtectiveOrderOfKind(row, false);
}

bool FuturesTradeProtectionSupport::isTargetOrderStillOpen(const QString &accountKey, const QString &platform,
                                                           const QString &positionKeySide, const QString &symbol,
                                                           const QVariantMap &row)
{
    const QString platformKey = platform.trimmed().toUpper();
    const QString wantedSymbol = symbol.trimmed().toUpper();
    if (wantedSymbol.isEmpty())
        return false;
    const QSet<QString> targetIds = identitiesOf(row);
    const bool targetIsTp = isTakeProfitOrder(row);
    const bool targetIsSl = !targetIsTp && isStopLossOrder(row);
    const TradingSnapshot snapshot = OrderServiceTradingSnapshotGateway::instance().buildSnapshot(accountKey);
    for (const UnifiedOrder &order : snapshot.futuresOpenOrders) {
        const QVariantMap &candidate = order.raw();
        if (!Support::belongsToAccount(candidate, accountKey)
            || Support::upper(candidate, QStringLiteral("platform")) != platformKey
            || Support::upper(candidate, QStringLiteral("symbol")) != wantedSymbol)
            continue;
        if (!targetIds.isEmpty()) {
            if (identitiesOf(candidate).intersects(targetIds))
                return true;
            continue;
        }
        if (!positionKeySide.isEmpty() && keySideOf(candidate) != positionKeySide)
            continue;
        if ((targetIsTp && isTakeProfitOrder(candidate)) || (targetIsSl && isStopLossOrder(candidate)))
            return true;
    }
    return false;
}

QCoro::Task<> FuturesTradeProtectionSupport::cancelGroupedPositionTpSlOrders(PositionLegs legs, LegIds ids, bool strict,
                                                                             QString platform)
{
    if (!legs.cancelTp && !legs.cancelSl)
        co_return;
    const QString symbol = legs.symbol.trimmed().toUpper();
    const QString keySide = resolvePositionKeySide(legs.positionSide, legs.side);
    if (symbol.isEmpty() || keySide.isEmpty())
        co_return;

    CancelList toCancel;
    const bool tpHasIds = !ids.tpAlgoId.trimmed().isEmpty() || !ids.tpClientAlgoId.trimmed().isEmpty();
    const bool slHasIds = !ids.slAlgoId.trimmed().isEmpty() || !ids.slClientAlgoId.trimmed().isEmpty();
    if (legs.cancelTp && tpHasIds)
        toCancel.add(legById(legs, platform, symbol, ids.tpAlgoId.trimmed(), ids.tpClientAlgoId.trimmed()));
    if (legs.cancelSl && slHasIds)
        toCancel.add(legById(legs, platform, symbol, ids.slAlgoId.trimmed(), ids.slClientAlgoId.trimmed()));

    const bool scanTp = legs.cancelTp && !tpHasIds;
    const bool scanSl = legs.cancelSl && !slHasIds;
    if (scanTp || scanSl) {
        const QString positionSide = legs.positionSide.trimmed().toUpper();
        const bool anySide = positionSide.isEmpty() || positionSide == QLatin1String("BOTH");
        for (const QVariantMap &row : listedFuturesOpenOrders(legs.accountKey, platform.trimmed().toUpper(), symbol)) {
            if (!RowReaders::flag(row, QStringLiteral("reduceOnly")) || (!anySide && keySideOf(row) != keySide))
                continue;
            if ((scanTp && isTakeProfitOrder(row)) || (scanSl && isStopLossOrder(row)))
                toCancel.add(row);
            // Reaches the sibling leg of a group even when it is not listed.
            if (const QString group = groupPrefixOf(Support::text(row, QStringLiteral("clientAlgoId")));
                !group.isEmpty()) {
                if (scanTp)
                    toCancel.add(siblingLeg(row, group, "_tp"));
                if (scanSl)
                    toCancel.add(siblingLeg(row, group, "_sl"));
            }
        }
    }

    for (const QVariantMap &entry : toCancel.entries()) {
        const OrderResult result = co_await OrderService::to().cancelFuturesOrderByAccountKey(legs.accountKey, entry);
        if (result.success || !isTargetOrderStillOpen(legs.accountKey, platform, keySide, symbol, entry))
            continue;
        if (strict)
            throw TradingUseCaseError(Support::messageOf(result, QStringLiteral("cancel_original_tpsl_order_failed")));
        debugPrint(QStringLiteral("[%1] 撤销仓位 TP/SL 失败（已忽略）: ").arg(platform)
                   + result.message.value_or(QStringLiteral("unknown")));
    }
}

QCoro::Task<> FuturesTradeProtectionSupport::cancelPositionTpSlOrdersGeneric(PositionLegs legs, QString platform)
{
    if (!legs.cancelTp && !legs.cancelSl)
        co_return;
    const QString symbol = legs.symbol.trimmed().toUpper();
    const QString keySide = resolvePositionKeySide(legs.positionSide, legs.side);
    if (symbol.isEmpty() || keySide.isEmpty())
        co_return;
    QList<QVariantMap> rows;
    for (const QVariantMap &row : listedFuturesOpenOrders(legs.accountKey, platform.trimmed().toUpper(), symbol)) {
        if (isClosingOrConditional(row) && keySideOf(row) == keySide)
            rows.append(row);
    }
    for (const QVariantMap &row : rows) {
        if (!(legs.cancelTp && isTakeProfitOrder(row)) && !(legs.cancelSl && isStopLossOrder(row)))
            continue;
        const OrderResult result = co_await OrderService::to().cancelFuturesOrderByAccountKey(legs.accountKey, row);
        Support::raiseUnlessSuccess(result, QStringLiteral("cancel_original_tpsl_order_failed"));
    }
}

QCoro::Task<bool> FuturesTradeProtectionSupport::amendPositionTpSlOrderIfPossible(QString accountKey, QString platform,
                                                                                  QString algoId, QString clientAlgoId,
                                                                                  bool isTp, QString positionSide,
                                                                                  QString side, double newPrice,
                                                                                  QString symbol)
{
    if (!(newPrice > 0))
        co_return false;
    algoId = algoId.trimmed();
    clientAlgoId = clientAlgoId.trimmed();
    if (!algoId.isEmpty() || !clientAlgoId.isEmpty()) {
        co_await amendProtectiveOrder(accountKey, platform, algoId, clientAlgoId, isTp, newPrice, symbol);
        co_return true;
    }

    const QString wantedSymbol = symbol.trimmed().toUpper();
    const QString keySide = resolvePositionKeySide(positionSide, side);
    if (wantedSymbol.isEmpty() || keySide.isEmpty())
        co_return false;
    QList<QVariantMap> candidates;
    for (const QVariantMap &row : listedFuturesOpenOrders(accountKey, platform.trimmed().toUpper(), wantedSymbol)) {
        if (isClosingOrConditional(row))
            candidates.append(row);
    }
    if (candidates.isEmpty())
        co_return false;
    QList<QVariantMap> matches;
    QList<QVariantMap> ofKind;
    for (const QVariantMap &row : candidates) {
        if (!isProtectiveOrderOfKind(row, isTp))
            continue;
        ofKind.append(row);
        if (keySideOf(row) == keySide)
            matches.append(row);
    }
    if (matches.isEmpty()) {
        if (ofKind.size() != 1)
            co_return false;
        matches = ofKind;
    }
    const auto chosen = std::find_if(matches.cbegin(), matches.cend(), [](const QVariantMap &row) {
        return !Support::trimmed(row, QStringLiteral("algoId")).isEmpty()
               || !Support::trimmed(row, QStringLiteral("clientAlgoId")).isEmpty();
    });
    if (chosen == matches.cend())
        co_return false;
    const QVariantMap order = *chosen;
    const QString chosenAlgoId = Support::trimmed(order, QStringLiteral("algoId"));
    co_await amendProtectiveOrder(accountKey, platform, chosenAlgoId,
                                  chosenAlgoId.isEmpty() ? Support::trimmed(order, QStringLiteral("clientAlgoId"))
                                                         : QString(),
                                  isTp, newPrice, symbol);

    const QString chosenIdentity = resolveAlgoOrderIdentity(order);
    for (const QVariantMap &duplicate : matches) {
        if (resolveAlgoOrderIdentity(duplicate) == chosenIdentity)
            continue;
        const OrderResult result = co_await OrderService::to().cancelFuturesOrderByAccountKey(accountKey, duplicate);
        Support::raiseUnlessSuccess(result, QStringLiteral("cancel_duplicate_tpsl_order_failed"));
    }
    co_return true;
}

QString FuturesTradeProtectionSupport::resolveAlgoOrderIdentity(const QVariantMap &row)
{
    if (const QString algoId = Support::trimmed(row, QStringLiteral("algoId")); !algoId.isEmpty())
        return QStringLiteral("algo:") + algoId;
    if (const QString client = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientAlgoId"),
                                                                   QStringLiteral("clientOrderId")});
        !client.isEmpty())
        return QStringLiteral("client:") + client;
    if (const QString orderId = Support::trimmed(row, QStringLiteral("orderId")); !orderId.isEmpty())
        return QStringLiteral("order:") + orderId;
    // The same content gives the same identity in every run.
    const QByteArray canonical = QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact);
    const QByteArray digest = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256);
    return QString::number(qFromBigEndian<quint64>(digest.constData()));
}

QString FuturesTradeProtectionSupport::resolveTpSlGroupId(const QString &slClientAlgoId, const QString &tpClientAlgoId)
{
    if (const QString group = groupPrefixOf(tpClientAlgoId); !group.isEmpty())
        return group;
    if (const QString group = groupPrefixOf(slClientAlgoId); !group.isEmpty())
        return group;
    return Support::newTpSlGroupId();
}
