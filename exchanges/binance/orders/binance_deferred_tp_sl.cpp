#include "exchanges/binance/orders/binance_deferred_tp_sl.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "core/shell/sound_cue.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

namespace {

constexpr qint64 kPendingGroupLifetimeMs = 86'400'000; // 24 h

QString sideKey(const QString &positionSide, const QString &side)
{
    const QString upper = positionSide.trimmed().toUpper();
    if (upper == QLatin1String("LONG") || upper == QLatin1String("SHORT"))
        return upper;
    const QString sideUpper = side.trimmed().toUpper();
    if (sideUpper == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (sideUpper == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

QString firstText(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (!RowReaders::isMissing(value))
            return RowReaders::trimmed(value);
    }
    return {};
}

bool pricesNear(double a, double b)
{
    return std::abs(a - b) <= std::max(std::max(std::abs(a), std::abs(b)) * 1e-6, 1e-8);
}

bool isEndedStatus(const QString &status)
{
    return status == QLatin1String("CANCELED") || status == QLatin1String("EXPIRED")
           || status == QLatin1String("EXPIRED_IN_MATCH") || status == QLatin1String("REJECTED")
           || status == QLatin1String("FAILED");
}

} // namespace

BinanceDeferredTpSl::BinanceDeferredTpSl(OrderService &service) : m_service(service) {}

BinanceDeferredTpSl::~BinanceDeferredTpSl() = default;

BinanceDeferredTpSl &BinanceDeferredTpSl::of(OrderService &service)
{
    return service.part<BinanceDeferredTpSl>();
}

const BinanceDeferredTpSl *BinanceDeferredTpSl::find(const OrderService &service)
{
    return service.findPart<BinanceDeferredTpSl>();
}

// ---- The group ----

bool BinanceDeferredTpSl::Group::matchesMainOrder(const QString &algoId, const QString &clientAlgoId,
                                                  const QString &clientOrderId, const QString &orderId) const
{
    QSet<QString> mine;
    for (const QString &id : {mainOrderId, mainClientOrderId, mainAlgoId, mainClientAlgoId})
        if (!id.trimmed().isEmpty())
            mine.insert(id.trimmed());
    if (mine.isEmpty())
        return false;
    for (const QString &id : {algoId, clientAlgoId, clientOrderId, orderId})
        if (!id.trimmed().isEmpty() && mine.contains(id.trimmed()))
            return true;
    return false;
}

QVariantMap BinanceDeferredTpSl::Group::toMap() const
{
    return {{QStringLiteral("accountKey"), accountKey},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("entrySide"), enumName(entrySide)},
            {QStringLiteral("groupId"), groupId},
            {QStringLiteral("mainOrderId"), mainOrderId},
            {QStringLiteral("mainClientOrderId"), mainClientOrderId},
            {QStringLiteral("mainAlgoId"), mainAlgoId},
            {QStringLiteral("mainClientAlgoId"), mainClientAlgoId},
            {QStringLiteral("takeProfitPrice"), takeProfitPrice},
            {QStringLiteral("stopLossPrice"), stopLossPrice},
            {QStringLiteral("triggerPriceType"), triggerPriceType},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("createdAtMs"), createdAtMs}};
}

std::optional<BinanceDeferredTpSl::Group> BinanceDeferredTpSl::Group::fromMap(const QVariantMap &map)
{
    Group group;
    group.accountKey = RowReaders::text(map.value(QStringLiteral("accountKey")));
    group.symbol = RowReaders::upper(map.value(QStringLiteral("symbol")));
    group.entrySide = RowReaders::text(map.value(QStringLiteral("entrySide"))) == enumName(OrderSide::sell)
                          ? OrderSide::sell
                          : OrderSide::buy;
    group.groupId = RowReaders::text(map.value(QStringLiteral("groupId")));
    group.mainOrderId = RowReaders::trimmed(map.value(QStringLiteral("mainOrderId")));
    group.mainClientOrderId = RowReaders::trimmed(map.value(QStringLiteral("mainClientOrderId")));
    group.mainAlgoId = RowReaders::trimmed(map.value(QStringLiteral("mainAlgoId")));
    group.mainClientAlgoId = RowReaders::trimmed(map.value(QStringLiteral("mainClientAlgoId")));
    group.takeProfitPrice = RowReaders::toDouble(map.value(QStringLiteral("takeProfitPrice")));
    group.stopLossPrice = RowReaders::toDouble(map.value(QStringLiteral("stopLossPrice")));
    group.triggerPriceType = RowReaders::trimmed(map.value(QStringLiteral("triggerPriceType")));
    group.mode = RowReaders::trimmed(map.value(QStringLiteral("mode")));
    group.createdAtMs = RowReaders::timeMs(map.value(QStringLiteral("createdAtMs")));
    if (group.accountKey.isEmpty() || group.symbol.isEmpty() || group.createdAtMs <= 0
        || !(group.takeProfitPrice > 0 || group.stopLossPrice > 0))
        return std::nullopt;
    return group;
}

// ---- Storage ----

void BinanceDeferredTpSl::persist()
{
    if (!m_store)
        return;
    QList<QVariantMap> groups;
    for (const auto &list : std::as_const(m_groupsByAccount))
        for (const Group &group : list)
            if (!group.submitted)
                groups.append(group.toMap());
    m_store->save(groups);
}

QCoro::Task<> BinanceDeferredTpSl::restore()
{
    ensureOrderWatch();
    if (!m_store)
        co_return;
    const std::weak_ptr<int> alive = m_service.aliveToken();
    QList<QVariantMap> stored;
    try {
        auto loading = m_store->load();
        stored = co_await std::move(loading);
    } catch (...) {
        debugPrint(QStringLiteral("[Binance][trigger-tpsl][restore][error] %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        co_return;
    }
    if (alive.expired())
        co_return;
    const qint64 nowMs = Clock::current().nowMs();
    QSet<QString> accounts;
    int restored = 0;
    for (const QVariantMap &map : stored) {
        const std::optional<Group> group = Group::fromMap(map);
        if (!group || nowMs - group->createdAtMs > kPendingGroupLifetimeMs)
            continue;
        QList<Group> &list = m_groupsByAccount[group->accountKey];
        const bool known = std::any_of(list.cbegin(), list.cend(),
                                       [&](const Group &existing) { return existing.groupId == group->groupId; });
        if (!known) {
            list.append(*group);
            accounts.insert(group->accountKey);
            ++restored;
        }
    }
    debugPrint(QStringLiteral("[Binance][trigger-tpsl][restore] groups=%1").arg(restored));
    for (const QString &accountKey : std::as_const(accounts))
        patchIntoCurrentOpenOrders(accountKey);
    // Written back only to drop what expired: with nothing stored a start
    // writes (and syncs) nothing.
    if (!stored.isEmpty())
        persist();
}

// ---- Registration and removal ----

void BinanceDeferredTpSl::registerGroup(DeferredTpSlRegistration registration)
{
    const QString accountKey = registration.accountKey;
    const double takeProfit = registration.takeProfitPrice.value_or(0.0);
    const double stopLoss = registration.stopLossPrice.value_or(0.0);
    if (accountKey.isEmpty() || registration.symbol.trimmed().isEmpty() || !(takeProfit > 0 || stopLoss > 0))
        return;
    ensureOrderWatch();
    cleanupExpired(accountKey);

    const QString mainClientAlgoId = registration.mainClientAlgoId.trimmed();
    QList<Group> &list = m_groupsByAccount[accountKey];
    list.removeIf([&](const Group &group) {
        return group.groupId == registration.groupId
               || (!mainClientAlgoId.isEmpty() && group.mainClientAlgoId == mainClientAlgoId);
    });
    Group group;
    group.accountKey = accountKey;
    group.symbol = RowReaders::normalizeSymbolPair(registration.symbol).toUpper();
    group.entrySide = registration.entrySide;
    group.groupId = registration.groupId;
    group.mainOrderId = registration.mainOrderId.trimmed();
    group.mainClientOrderId = registration.mainClientOrderId.trimmed();
    group.mainAlgoId = registration.mainAlgoId.trimmed();
    group.mainClientAlgoId = mainClientAlgoId;
    group.takeProfitPrice = takeProfit;
    group.stopLossPrice = stopLoss;
    group.triggerPriceType = registration.triggerPriceType.trimmed().isEmpty()
                                 ? QStringLiteral("latest")
                                 : registration.triggerPriceType.trimmed();
    group.mode = registration.mode.trimmed();
    group.createdAtMs = Clock::current().nowMs();
    list.append(group);

    debugPrint(QStringLiteral(
                   "[Binance][trigger-tpsl][register] accountKey=%1 symbol=%2 entrySide=%3 groupId=%4 mainOrderId=%5 "
                   "mainClientOrderId=%6 mainAlgoId=%7 mainClientAlgoId=%8 tp=%9 sl=%10 triggerPriceType=%11")
                   .arg(accountKey, registration.symbol.trimmed().toUpper(), enumName(group.entrySide), group.groupId,
                        group.mainOrderId, group.mainClientOrderId, group.mainAlgoId, group.mainClientAlgoId,
                        RowReaders::formatOrderValue(takeProfit))
                   .arg(RowReaders::formatOrderValue(stopLoss), registration.triggerPriceType));
    persist();
    if (!patchIntoCurrentOpenOrders(accountKey) && registration.refreshOpenOrdersWhenUnpatched)
        runDetached(m_service.refresher().refreshFuturesByAccountKey(accountKey));
}

void BinanceDeferredTpSl::removeGroups(const QString &accountKey, const std::function<bool(const Group &)> &match)
{
    auto entry = m_groupsByAccount.find(accountKey);
    if (entry == m_groupsByAccount.end())
        return;
    const qsizetype removed = entry->removeIf(match);
    if (entry->isEmpty())
        m_groupsByAccount.erase(entry);
    if (removed > 0)
        persist();
}

void BinanceDeferredTpSl::cleanupExpired(const QString &accountKey)
{
    const qint64 nowMs = Clock::current().nowMs();
    removeGroups(accountKey,
                 [nowMs](const Group &group) { return nowMs - group.createdAtMs > kPendingGroupLifetimeMs; });
}

void BinanceDeferredTpSl::drop(const QString &accountKey, const QString &groupId, const QString &mainClientAlgoId)
{
    const QString group = groupId.trimmed();
    const QString clientAlgoId = mainClientAlgoId.trimmed();
    if (accountKey.isEmpty() || !m_groupsByAccount.contains(accountKey) || (group.isEmpty() && clientAlgoId.isEmpty()))
        return;
    const qsizetype before = m_groupsByAccount.value(accountKey).size();
    removeGroups(accountKey, [&](const Group &pending) {
        return (!group.isEmpty() && pending.groupId == group)
               || (!clientAlgoId.isEmpty() && pending.mainClientAlgoId == clientAlgoId);
    });
    const qsizetype removed = before - m_groupsByAccount.value(accountKey).size();
    if (removed > 0) {
        debugPrint(QStringLiteral("[Binance][trigger-tpsl][drop-manual] accountKey=%1 groupId=%2 mainClientAlgoId=%3 "
                                  "reason=main-submit-failed removed=%4")
                       .arg(accountKey, group, clientAlgoId)
                       .arg(removed));
    }
}

// ---- Display on the entry's row ----

bool BinanceDeferredTpSl::matchesMainOrder(const QVariantMap &row, const Group &group)
{
    const QString symbol = RowReaders::normalizeSymbolPair(row.value(QStringLiteral("symbol"))).toUpper();
    if (symbol.isEmpty() || symbol != group.symbol)
        return false;
    if (group.matchesMainOrder(RowReaders::text(row.value(QStringLiteral("algoId"))),
                               RowReaders::text(row.value(QStringLiteral("clientAlgoId"))),
                               RowReaders::text(row.value(QStringLiteral("clientOrderId"))),
                               RowReaders::text(row.value(QStringLiteral("orderId")))))
        return true;
    const QString groupKey = OrderRowKeys::groupKey(row);
    if (!groupKey.isEmpty() && groupKey == group.groupId)
        return true;
    const QString mainId = group.groupId + QStringLiteral("_main");
    return RowReaders::trimmed(row.value(QStringLiteral("clientAlgoId"))) == mainId
           || RowReaders::trimmed(row.value(QStringLiteral("clientOrderId"))) == mainId;
}

QList<QVariantMap> BinanceDeferredTpSl::decorateOpenOrders(const QString &accountKey,
                                                           const QList<QVariantMap> &rows) const
{
    const QList<Group> groups = m_groupsByAccount.value(accountKey);
    if (groups.isEmpty() || rows.isEmpty())
        return rows;
    QList<QVariantMap> decorated;
    decorated.reserve(rows.size());
    for (QVariantMap row : rows) {
        if (RowReaders::upper(row.value(QStringLiteral("platform"))) != QLatin1String("BINANCE")
            || OrderRowPrices::isTpProtectiveOrder(row) || OrderRowPrices::isSlProtectiveOrder(row)) {
            decorated.append(row);
            continue;
        }
        const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                        [&row](const Group &pending) { return matchesMainOrder(row, pending); });
        if (group == groups.cend()) {
            decorated.append(row);
            continue;
        }
        if (OrderRowKeys::groupKey(row).isEmpty())
            row.insert(QStringLiteral("groupKey"), group->groupId);
        if (!(RowReaders::toDouble(row.value(QStringLiteral("takeProfitPrice"))) > 0) && group->takeProfitPrice > 0)
            for (const char *key : {"takeProfitPrice", "tp", "tpTriggerPx"})
                row.insert(QLatin1String(key), group->takeProfitPrice);
        if (!(RowReaders::toDouble(row.value(QStringLiteral("stopLossPrice"))) > 0) && group->stopLossPrice > 0)
            for (const char *key : {"stopLossPrice", "sl", "slTriggerPx"})
                row.insert(QLatin1String(key), group->stopLossPrice);
        row.insert(QStringLiteral("pendingAttachTpSl"), true);
        decorated.append(row);
    }
    return decorated;
}

bool BinanceDeferredTpSl::patchIntoCurrentOpenOrders(const QString &accountKey)
{
    const QList<QVariantMap> rows = m_service.currentAccountOrders(OrderListKind::futuresOpenOrders, accountKey);
    if (rows.isEmpty())
        return false;
    const QList<QVariantMap> decorated = decorateOpenOrders(accountKey, rows);
    if (decorated.size() != rows.size())
        return false;
    bool same = true;
    for (qsizetype i = 0; i < rows.size() && same; ++i) {
        same = pricesNear(RowReaders::toDouble(rows[i].value(QStringLiteral("takeProfitPrice"))),
                          RowReaders::toDouble(decorated[i].value(QStringLiteral("takeProfitPrice"))))
               && pricesNear(RowReaders::toDouble(rows[i].value(QStringLiteral("stopLossPrice"))),
                             RowReaders::toDouble(decorated[i].value(QStringLiteral("stopLossPrice"))))
               && OrderRowKeys::groupKey(rows[i]) == OrderRowKeys::groupKey(decorated[i]);
    }
    if (same)
        return false;
    m_service.replaceByAccount(OrderListKind::futuresOpenOrders, accountKey, decorated, false);
    debugPrint(QStringLiteral("[Binance][trigger-tpsl][open-order-display][patched] accountKey=%1 count=%2")
                   .arg(accountKey)
                   .arg(decorated.size()));
    return true;
}

// ---- Stream events ----

void BinanceDeferredTpSl::onPositionDelta(const QString &accountKey, const QVariantMap &position,
                                          const std::optional<QVariantMap> &previous)
{
    if (!m_groupsByAccount.contains(accountKey))
        return;
    cleanupExpired(accountKey);
    const QString symbol = RowReaders::normalizeSymbolPair(position.value(QStringLiteral("symbol"))).toUpper();
    const QString side = sideKey(RowReaders::text(position.value(QStringLiteral("positionSide"))),
                                 RowReaders::text(position.value(QStringLiteral("side"))));
    if (symbol.isEmpty() || side.isEmpty())
        return;
    const double prev = previous ? RowReaders::toDouble(previous->value(QStringLiteral("qty"))) : 0.0;
    const double next = RowReaders::toDouble(position.value(QStringLiteral("qty")));
    if (!(next > 0) || !(next > prev))
        return;
    auto entry = m_groupsByAccount.find(accountKey);
    if (entry == m_groupsByAccount.end())
        return;
    const auto group = std::find_if(entry->begin(), entry->end(), [&](const Group &pending) {
        const QString entrySide = pending.entrySide == OrderSide::buy ? QStringLiteral("LONG")
                                                                      : QStringLiteral("SHORT");
        return !pending.submitted && pending.symbol == symbol && entrySide == side;
    });
    if (group == entry->end())
        return;
    group->submitted = true;
    debugPrint(
        QStringLiteral("[Binance][trigger-tpsl][position-delta] accountKey=%1 symbol=%2 side=%3 prevQty=%4 nextQty=%5 "
                       "deltaQty=%6 groupId=%7 mainAlgoId=%8 mainClientAlgoId=%9")
            .arg(accountKey, symbol, side, RowReaders::formatOrderValue(prev), RowReaders::formatOrderValue(next),
                 RowReaders::formatOrderValue(next - prev), group->groupId, group->mainAlgoId,
                 group->mainClientAlgoId));
    // A submitted group is never offered again, even across a restart.
    persist();
    const Group submitted = *group;
    const std::weak_ptr<int> alive = m_service.aliveToken();
    runDetached([](BinanceDeferredTpSl *self, std::weak_ptr<int> alive, QVariantMap position,
                   Group group) -> QCoro::Task<> {
        co_await self->submitLegs(position, group);
        if (alive.expired())
            co_return;
        self->removeGroups(group.accountKey, [&group](const Group &pending) {
            return pending.groupId == group.groupId && pending.createdAtMs == group.createdAtMs && pending.submitted;
        });
    }(this, alive, position, submitted));
}

QCoro::Task<> BinanceDeferredTpSl::submitLegs(QVariantMap position, Group group)
{
    const double qty = RowReaders::toDouble(position.value(QStringLiteral("qty")));
    if (!(qty > 0)) {
        debugPrint(
            QStringLiteral(
                "[Binance][trigger-tpsl][submit-skip] accountKey=%1 symbol=%2 groupId=%3 reason=position_qty_empty")
                .arg(group.accountKey, group.symbol, group.groupId));
        co_return;
    }
    const QString positionSide = RowReaders::trimmed(position.value(QStringLiteral("positionSide")));
    const double reference = RowReaders::firstPositive(position,
                                                       {QStringLiteral("currentPrice"), QStringLiteral("markPrice"),
                                                        QStringLiteral("openAvgPrice"), QStringLiteral("closePrice")});
    const OrderSide closeSide = group.entrySide == OrderSide::buy ? OrderSide::sell : OrderSide::buy;
    const std::weak_ptr<int> alive = m_service.aliveToken();

    // A static array, not a braced list: clang keeps a braced list's array on
    // the stack, where the loop reads it again after each co_await below.
    static constexpr bool kLegs[] = {true, false};
    for (const bool isTakeProfit : kLegs) {
        const double triggerPrice = isTakeProfit ? group.takeProfitPrice : group.stopLossPrice;
        if (!(triggerPrice > 0))
            continue;
        const QString clientAlgoId = group.groupId + (isTakeProfit ? QStringLiteral("_tp") : QStringLiteral("_sl"));
        debugPrint(
            QStringLiteral("[Binance][trigger-tpsl][submit] accountKey=%1 symbol=%2 groupId=%3 isTakeProfit=%4 "
                           "closeSide=%5 positionSide=%6 triggerPrice=%7 qty=%8 closePosition=true clientAlgoId=%9")
                .arg(group.accountKey, group.symbol, group.groupId,
                     isTakeProfit ? QStringLiteral("true") : QStringLiteral("false"), enumName(closeSide), positionSide,
                     RowReaders::formatOrderValue(triggerPrice), RowReaders::formatOrderValue(qty), clientAlgoId));
        OrderRequest::Fields fields = OrderRequest::marketTrigger(QStringLiteral("Binance"), group.symbol,
                                                                  OrderMarketType::futures, closeSide, qty,
                                                                  triggerPrice, reference);
        if (!group.mode.isEmpty())
            fields.mode = group.mode;
        fields.extra = {{QStringLiteral("algoOrderType"),
                         isTakeProfit ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET")},
                        {QStringLiteral("triggerPriceType"), group.triggerPriceType},
                        {QStringLiteral("closePosition"), true},
                        {QStringLiteral("clientAlgoId"), clientAlgoId}};
        if (!positionSide.isEmpty())
            fields.extra.insert(QStringLiteral("positionSide"), positionSide);
        auto submitting = m_service.submitOrderByAccountKey(group.accountKey, OrderRequest(fields));
        const OrderResult result = co_await std::move(submitting);
        debugPrint(
            QStringLiteral("[Binance][trigger-tpsl][submit-result] accountKey=%1 symbol=%2 groupId=%3 isTakeProfit=%4 "
                           "success=%5 message=%6 requestId=%7")
                .arg(group.accountKey, group.symbol, group.groupId,
                     isTakeProfit ? QStringLiteral("true") : QStringLiteral("false"),
                     result.success ? QStringLiteral("true") : QStringLiteral("false"),
                     result.message.value_or(QString()), result.requestId.value_or(QString())));
        if (alive.expired())
            co_return;
        if (!result.success) {
            // No retry: the user learns which leg is missing.
            if (SoundCue *cue = SoundCue::current())
                cue->playError();
            m_service.orderErrorStream().publish(
                i18n(QStringLiteral("binance_deferred_tpsl_leg_failed"),
                     {{QStringLiteral("symbol"), group.symbol},
                      {QStringLiteral("leg"),
                       i18n(isTakeProfit ? QStringLiteral("take_profit_label") : QStringLiteral("stop_loss_label"))},
                      {QStringLiteral("message"), result.message.value_or(QString())}}));
        }
    }
}

void BinanceDeferredTpSl::onAlgoUpdate(const QString &accountKey, const QVariantMap &update)
{
    if (!m_groupsByAccount.contains(accountKey))
        return;
    cleanupExpired(accountKey);
    const QString algoId = firstText(update, {"aid", "algoId", "i"});
    const QString clientAlgoId = firstText(update, {"caid", "clientAlgoId", "c", "clientOrderId"});
    const QString orderId = firstText(update, {"orderId", "i"});
    const QString clientOrderId = firstText(update, {"clientOrderId", "c"});
    const QString actualOrderId = firstText(update, {"ai", "actualOrderId"});
    const QString status = firstText(update, {"X", "status"}).toUpper();
    auto entry = m_groupsByAccount.find(accountKey);
    if (entry == m_groupsByAccount.end())
        return;
    QList<QString> matched;
    for (Group &group : *entry) {
        if (!group.matchesMainOrder(algoId, clientAlgoId, clientOrderId, orderId))
            continue;
        matched.append(group.groupId);
        if (!algoId.isEmpty())
            group.mainAlgoId = algoId;
        if (!clientAlgoId.isEmpty())
            group.mainClientAlgoId = clientAlgoId;
        if (!orderId.isEmpty())
            group.mainOrderId = orderId;
        if (!clientOrderId.isEmpty())
            group.mainClientOrderId = clientOrderId;
    }
    if (matched.isEmpty())
        return;
    if (!isEndedStatus(status) || status == QLatin1String("EXPIRED_IN_MATCH") || !actualOrderId.isEmpty()) {
        persist();
        return;
    }
    for (const Group &group : std::as_const(*entry)) {
        if (matched.contains(group.groupId))
            debugPrint(
                QStringLiteral(
                    "[Binance][trigger-tpsl][drop] accountKey=%1 symbol=%2 groupId=%3 status=%4 mainAlgoId=%5 "
                    "mainClientAlgoId=%6")
                    .arg(accountKey, group.symbol, group.groupId, status, group.mainAlgoId, group.mainClientAlgoId));
    }
    removeGroups(accountKey,
                 [&matched](const Group &group) { return matched.contains(group.groupId) && !group.submitted; });
}

void BinanceDeferredTpSl::onOrderUpdate(const QString &accountKey, const QVariantMap &order)
{
    if (!m_groupsByAccount.contains(accountKey))
        return;
    const QString status = firstText(order, {"X", "status"}).toUpper();
    if (!isEndedStatus(status))
        return;
    const QString orderId = firstText(order, {"i", "orderId"});
    const QString clientOrderId = firstText(order, {"c", "clientOrderId"});
    const QString symbol = RowReaders::normalizeSymbolPair(order.value(QStringLiteral("s")).isValid()
                                                               ? order.value(QStringLiteral("s"))
                                                               : order.value(QStringLiteral("symbol")))
                               .toUpper();
    QStringList dropped;
    removeGroups(accountKey, [&](const Group &group) {
        const bool match = !group.submitted && (symbol.isEmpty() || group.symbol == symbol)
                           && (group.matchesMainOrder({}, {}, clientOrderId, orderId)
                               || (!clientOrderId.isEmpty()
                                   && clientOrderId == group.groupId + QStringLiteral("_main")));
        if (match)
            dropped << group.groupId;
        return match;
    });
    for (const QString &groupId : std::as_const(dropped))
        debugPrint(QStringLiteral(
                       "[Binance][trigger-tpsl][drop] accountKey=%1 symbol=%2 groupId=%3 status=%4 reason=entry-ended")
                       .arg(accountKey, symbol, groupId, status));
}

void BinanceDeferredTpSl::ensureOrderWatch()
{
    if (m_orderWatch)
        return;
    // A plain entry order that ends unfilled (cancelled, expired, rejected)
    // must not leave its legs waiting for an unrelated later position growth.
    m_orderWatch = std::make_unique<Subscription>(
        m_service.runtimeEventStream().listen([this](const OrderServiceRuntimeEvent &event) {
            if (event.kind != OrderServiceRuntimeEventKind::rawUserWs || event.marketType != OrderMarketType::futures
                || event.platform.trimmed().toUpper() != QLatin1String("BINANCE"))
                return;
            const std::optional<QVariantMap> payload = OrderWsAdapterBase::eventPayload(event.payload);
            if (!payload
                || RowReaders::text(payload->value(QStringLiteral("e"))) != QLatin1String("ORDER_TRADE_UPDATE"))
                return;
            onOrderUpdate(event.accountKey, payload->value(QStringLiteral("o")).toMap());
        }));
}

bool BinanceDeferredTpSl::updatePrice(const QString &accountKey, const QString &groupId, bool takeProfit, double price)
{
    for (Group &group : m_groupsByAccount[accountKey]) {
        if (group.groupId != groupId)
            continue;
        (takeProfit ? group.takeProfitPrice : group.stopLossPrice) = price;
        persist();
        return true;
    }
    return false;
}
