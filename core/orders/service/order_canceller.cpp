#include "core/orders/service/order_canceller.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/service/grouped_rows.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_refresher.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QVariantList>

#include <algorithm>

namespace {

const QString kSpotTpSlPrefix = QStringLiteral("lm_spot_tpsl_");

QString accountPlatform(const QVariantMap &account)
{
    return RowReaders::trimmed(account.value(QStringLiteral("platform")));
}

QString replyMessage(const QVariantMap &reply)
{
    return RowReaders::text(reply.value(QStringLiteral("message")));
}

QString platformCancelFailed(const QString &platform)
{
    return i18n(QStringLiteral("platform_cancel_failed"), {{QStringLiteral("platform"), platform}});
}

QString firstPresentText(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (!RowReaders::isMissing(value))
            return RowReaders::text(value);
    }
    return {};
}

QVariantMap groupSummary(bool success, int canceled, int total)
{
    return {{QStringLiteral("success"), success},
            {QStringLiteral("canceled"), canceled},
            {QStringLiteral("total"), total}};
}

QString partialFailureMessage(int canceled, int total, const QString &message)
{
    return i18n(QStringLiteral("group_cancel_partial_failed"),
                {{QStringLiteral("success"), QString::number(canceled)},
                 {QStringLiteral("total"), QString::number(total)},
                 {QStringLiteral("message"),
                  message.isEmpty() ? i18n(QStringLiteral("please_retry_later")) : message}});
}

using GroupedRows::KeyedCollection;

QString collectionKey(const QVariantMap &row, std::initializer_list<const char *> fallbackKeys)
{
    const QString identity = OrderRowKeys::identityKey(row);
    if (identity.contains(QLatin1Char('|')))
        return identity;
    QStringList parts;
    for (const char *key : fallbackKeys)
        parts << RowReaders::text(row.value(QLatin1String(key)));
    const QString joined = parts.join(QLatin1Char('|'));
    return joined.count(QLatin1Char('|')) == joined.size() ? QString() : joined;
}

// Why the exchange service of the platform cannot be found; none when it can.
std::optional<QString> serviceLookupError(const QString &platform)
{
    try {
        TradePlatformRouter::getService(platform);
        return std::nullopt;
    } catch (...) {
        return UnhandledErrors::describe(std::current_exception());
    }
}

// Why a cancel cannot start: no account for the key, or an exchange the
// router does not serve (a failed result, never an exception).
std::optional<OrderResult> cancelRefusal(const std::optional<QVariantMap> &account, const QVariantMap &row)
{
    if (!account) {
        return OrderResult::fail(i18n(QStringLiteral("account_not_found")),
                                 RowReaders::text(row.value(QStringLiteral("platform"))),
                                 QStringLiteral("account-not-found"));
    }
    const QString platform = accountPlatform(*account);
    if (const std::optional<QString> error = serviceLookupError(platform))
        return OrderResult::fail(*error, platform, QStringLiteral("cancel-failed"));
    return std::nullopt;
}

// The message of a failed reply: its own, else "<platform> cancel failed".
QString failureMessage(const QVariantMap &reply, const QString &platform)
{
    const QString message = replyMessage(reply);
    return message.isEmpty() ? platformCancelFailed(platform) : message;
}

// An order's own identity: at least one of its ids.
bool hasOrderIdentity(const QVariantMap &row)
{
    return OrderRowKeys::identityKey(row).contains(QLatin1Char('|'));
}

} // namespace

OrderCanceller::OrderCanceller(OrderService &orders, OrderRefresher &refresher)
    : m_orders(orders), m_refresher(refresher)
{
}

// ---- Grouping ----

QString OrderCanceller::resolveSpotOrderGroupKey(const QVariantMap &row)
{
    const QString groupKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey")));
    if (groupKey.toLower().startsWith(kSpotTpSlPrefix))
        return groupKey;
    for (const char *key : {"clientOrderId", "clientAlgoId", "orderLinkId"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key))).toLower();
        if (id.isEmpty() || !id.startsWith(kSpotTpSlPrefix))
            continue;
        for (const char *suffix : {"_main", "_tp", "_sl"})
            if (id.endsWith(QLatin1String(suffix)))
                return id.chopped(static_cast<qsizetype>(qstrlen(suffix)));
    }
    return {};
}

int OrderCanceller::resolveCancelPriority(const QVariantMap &row)
{
    const QString type = RowReaders::upper(row.value(QStringLiteral("type")));
    const bool conditional = RowReaders::flag(row, QStringLiteral("isAlgo"))
                             || !RowReaders::trimmed(row.value(QStringLiteral("algoId"))).isEmpty()
                             || !RowReaders::trimmed(row.value(QStringLiteral("clientAlgoId"))).isEmpty()
                             || type.contains(QLatin1String("TAKE_PROFIT")) || type == QLatin1String("STOP")
                             || type == QLatin1String("STOP_MARKET");
    return conditional ? 0 : 1;
}

namespace {

QList<QVariantMap> collectGroup(const QString &accountKey, const QVariantMap &row, const QList<QVariantMap> &listRows,
                                const std::function<QString(const QVariantMap &)> &groupKeyOf,
                                std::initializer_list<const char *> fallbackKeys,
                                const std::function<void(QVariantMap &)> &decorate)
{
    const QString key = groupKeyOf(row);
    if (key.isEmpty())
        return {row};
    KeyedCollection collected;
    QList<QVariantMap> candidates = GroupedRows::membersOf(row);
    for (const QVariantMap &listed : listRows)
        if (RowReaders::text(listed.value(QStringLiteral("accountKey"))) == accountKey)
            candidates.append(listed);
    candidates.append(row);
    for (QVariantMap candidate : candidates) {
        if (groupKeyOf(candidate) != key)
            continue;
        candidate.insert(QStringLiteral("accountKey"), accountKey);
        if (decorate)
            decorate(candidate);
        collected.add(collectionKey(candidate, fallbackKeys), candidate);
    }
    QList<QVariantMap> rows = collected.rows();
    if (rows.size() >= 2) {
        std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
            return OrderCanceller::resolveCancelPriority(a) < OrderCanceller::resolveCancelPriority(b);
        });
    }
    return rows;
}

} // namespace

QList<QVariantMap> OrderCanceller::resolveGroupedCancelOrders(const QString &accountKey, const QVariantMap &row) const
{
    return collectGroup(accountKey, row, m_orders.futuresOpenOrders.value(), &OrderRowKeys::groupKey,
                        {"symbol", "clientOrderId", "clientAlgoId", "algoId"}, {});
}

QList<QVariantMap> OrderCanceller::resolveGroupedSpotCancelOrders(const QString &accountKey,
                                                                  const QVariantMap &row) const
{
    QStringList carried;
    for (const char *flag :
         {"suppressTradeLineCancelOverride", "suppressSpotSnapshotRefresh", "preserveOpenOrderDuringTradeLineResubmit"})
        if (RowReaders::flag(row, QLatin1String(flag)))
            carried << QLatin1String(flag);
    return collectGroup(accountKey, row, m_orders.spotOpenOrders.value(), &OrderCanceller::resolveSpotOrderGroupKey,
                        {"symbol", "orderId", "clientOrderId"}, [&carried](QVariantMap &candidate) {
                            for (const QString &flag : carried)
                                candidate.insert(flag, true);
                        });
}

bool OrderCanceller::isOrderStillOpen(const QString &accountKey, const QString &orderKey) const
{
    for (const QVariantMap &row : m_orders.futuresOpenOrders.value())
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey
            && OrderRowKeys::identityKey(row) == orderKey)
            return true;
    return false;
}

// ---- Dispatch ----

QCoro::Task<QVariantMap> OrderCanceller::dispatchCancelByPlatform(QVariantMap account, QString accountKey,
                                                                  QVariantMap row, QString platform,
                                                                  OrderMarketType market)
{
    const std::shared_ptr<OrderPlatformAdapter> adapter = m_orders.adapterOf(platform, market);
    if (!adapter) {
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"),
                               i18n(QStringLiteral("current_platform_does_not_support_cancel_order"))}};
    }
    try {
        TradePlatformService &service = TradePlatformRouter::getService(platform);
        auto cancelling = adapter->cancelOrderByContext(m_orders.toOrderAccount(accountKey, account), row, service);
        co_return co_await std::move(cancelling);
    } catch (...) {
        // Any error on the way is a failed cancel, never an exception for the caller.
        const QString error = UnhandledErrors::describe(std::current_exception());
        debugPrint(QStringLiteral("[OrderService][cancel][error] accountKey=%1 platform=%2 error=%3\n")
                       .arg(accountKey, platform, error));
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), error}};
    }
}

// ---- Futures ----

QCoro::Task<OrderResult> OrderCanceller::cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row)
{
    const std::optional<QVariantMap> account = m_orders.findAccount(accountKey);
    if (const std::optional<OrderResult> refused = cancelRefusal(account, row))
        co_return *refused;
    const QString platform = accountPlatform(*account);
    const bool grouped = OrderPolicies::of(platform)->cancelsFuturesGroup()
                         && !RowReaders::flag(row, QStringLiteral("disableGroupedCancel"));
    const QList<QVariantMap> orders = grouped ? resolveGroupedCancelOrders(accountKey, row) : QList<QVariantMap>{row};
    if (orders.size() < 2) {
        auto single = cancelSingleFuturesOrderByAccountKey(*account, accountKey, orders.value(0, row), true);
        co_return co_await std::move(single);
    }

    const std::weak_ptr<int> alive = m_alive;
    int canceled = 0;
    QString firstFailure;
    for (const QVariantMap &order : orders) {
        auto cancelling = cancelSingleFuturesOrderByAccountKey(*account, accountKey, order, false);
        const OrderResult result = co_await std::move(cancelling);
        if (alive.expired())
            co_return OrderResult::fail(i18n(QStringLiteral("please_retry_later")), platform,
                                        QStringLiteral("cancel-group-failed"));
        // A failed member counts as cancelled only when it is known by its
        // ids and has left the list (it triggered or was filled meanwhile).
        const QString orderKey = OrderRowKeys::identityKey(order);
        if (result.success || (hasOrderIdentity(order) && !isOrderStillOpen(accountKey, orderKey))) {
            ++canceled;
        } else if (firstFailure.isEmpty()) {
            firstFailure = result.message.value_or(QString());
            if (firstFailure.isEmpty())
                firstFailure = i18n(QStringLiteral("cancel_failed"));
        }
    }
    if (OrderPolicies::of(platform)->refreshesOpenOrdersAfterCancel(true))
        m_refresher.scheduleFuturesOpenOrdersRefresh(accountKey, true);
    const int total = static_cast<int>(orders.size());
    if (canceled == total)
        co_return OrderResult::ok(platform, groupSummary(true, canceled, total), OrderRowKeys::groupKey(row));
    co_return OrderResult::fail(partialFailureMessage(canceled, total, firstFailure), platform,
                                QStringLiteral("cancel-group-failed"), groupSummary(false, canceled, total));
}

QCoro::Task<OrderResult> OrderCanceller::cancelSingleFuturesOrderByAccountKey(QVariantMap account, QString accountKey,
                                                                              QVariantMap row,
                                                                              bool scheduleSnapshotRefresh)
{
    const QString platform = accountPlatform(account);
    const std::weak_ptr<int> alive = m_alive;
    const bool refreshAfterCancel = OrderPolicies::of(platform)->refreshesOpenOrdersAfterCancel(true);
    auto dispatching = dispatchCancelByPlatform(account, accountKey, row, platform, OrderMarketType::futures);
    const QVariantMap reply = co_await std::move(dispatching);
    if (reply.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("please_retry_later")), platform,
                                    QStringLiteral("cancel-failed"));
    if (reply.value(QStringLiteral("outcomeUnknown")).toBool()) {
        // The cancel may have been applied: the refreshed list tells.
        if (!alive.expired() && refreshAfterCancel)
            m_refresher.scheduleFuturesOpenOrdersRefresh(accountKey, true);
        co_return OrderResult::fail(failureMessage(reply, platform), platform, OrderResult::outcomeUnknownCode(),
                                    reply);
    }
    if (!RowReaders::replySucceeded(reply)) {
        co_return OrderResult::fail(failureMessage(reply, platform), platform, QStringLiteral("cancel-failed"), reply);
    }
    if (!alive.expired()) {
        m_orders.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, row);
        if (!RowReaders::flag(row, QStringLiteral("suppressTradeLineCancelOverride")))
            m_orders.rememberRecentCanceledTradeLineOverrides(accountKey, true, row);
        m_orders.removeOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        m_orders.syncPositionsTpSl(accountKey);
        if (scheduleSnapshotRefresh && refreshAfterCancel)
            m_refresher.scheduleFuturesOpenOrdersRefresh(accountKey, true);
    }
    QString requestId = firstPresentText(reply, {"orderId", "algoId"});
    const QVariant nested = reply.value(QStringLiteral("result"));
    if (requestId.isEmpty() && nested.typeId() == QMetaType::QVariantMap)
        requestId = firstPresentText(nested.toMap(), {"orderId", "algoId"});
    if (requestId.isEmpty())
        requestId = firstPresentText(reply, {"id"});
    co_return OrderResult::ok(platform, reply, requestId);
}

// ---- Spot ----

void OrderCanceller::applySpotCancelLocally(const QString &accountKey, const QVariantMap &row, bool preserveRow)
{
    m_orders.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, row);
    if (!RowReaders::flag(row, QStringLiteral("suppressTradeLineCancelOverride")))
        m_orders.rememberRecentCanceledTradeLineOverrides(accountKey, false, row);
    if (!preserveRow)
        m_orders.removeOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
}

QCoro::Task<OrderResult> OrderCanceller::cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row)
{
    const std::optional<QVariantMap> account = m_orders.findAccount(accountKey);
    if (const std::optional<OrderResult> refused = cancelRefusal(account, row))
        co_return *refused;
    const QString platform = accountPlatform(*account);
    const QString platformKey = platform.toUpper();
    const bool suppressRefresh = RowReaders::flag(row, QStringLiteral("suppressSpotSnapshotRefresh"));
    const bool disableGrouped = RowReaders::flag(row, QStringLiteral("disableGroupedCancel"));
    const bool preserveRow = RowReaders::flag(row, QStringLiteral("preserveOpenOrderDuringTradeLineResubmit"));
    const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(platformKey);
    const bool refreshAllowed = !suppressRefresh && policy->refreshesOpenOrdersAfterCancel(false);
    const std::weak_ptr<int> alive = m_alive;

    if (!disableGrouped) {
        // A group the exchange cancels in one request (a spot order list).
        auto listing = policy->cancelSpotGroup(m_orders, *account, accountKey, row, suppressRefresh);
        const std::optional<OrderResult> listResult = co_await std::move(listing);
        if (listResult)
            co_return *listResult;
        if (alive.expired())
            co_return OrderResult::fail(i18n(QStringLiteral("please_retry_later")), platform,
                                        QStringLiteral("cancel-spot-failed"));
    }

    const QList<QVariantMap> orders = disableGrouped ? QList<QVariantMap>{row}
                                                     : resolveGroupedSpotCancelOrders(accountKey, row);
    if (orders.size() >= 2) {
        int canceled = 0;
        QString firstFailure;
        for (const QVariantMap &order : orders) {
            auto dispatching = dispatchCancelByPlatform(*account, accountKey, order, platform, OrderMarketType::spot);
            const QVariantMap reply = co_await std::move(dispatching);
            if (alive.expired())
                co_return OrderResult::fail(i18n(QStringLiteral("please_retry_later")), platform,
                                            QStringLiteral("cancel-spot-group-failed"));
            if (RowReaders::replySucceeded(reply)) {
                ++canceled;
                applySpotCancelLocally(accountKey, order,
                                       RowReaders::flag(order,
                                                        QStringLiteral("preserveOpenOrderDuringTradeLineResubmit")));
            } else if (firstFailure.isEmpty()) {
                firstFailure = failureMessage(reply, platform);
            }
        }
        const int total = static_cast<int>(orders.size());
        if (canceled == 0) {
            co_return OrderResult::fail(firstFailure.isEmpty() ? platformCancelFailed(platform) : firstFailure,
                                        platform, QStringLiteral("cancel-spot-group-failed"));
        }
        if (refreshAllowed)
            m_refresher.startSpotRefreshAfterCancel(accountKey, *account);
        if (canceled < total) {
            co_return OrderResult::fail(partialFailureMessage(canceled, total, firstFailure), platform,
                                        QStringLiteral("cancel-spot-group-partial"),
                                        groupSummary(false, canceled, total));
        }
        co_return OrderResult::ok(platform, groupSummary(true, canceled, total),
                                  QStringLiteral("cancel-spot-group-success"));
    }

    auto dispatching = dispatchCancelByPlatform(*account, accountKey, row, platform, OrderMarketType::spot);
    const QVariantMap reply = co_await std::move(dispatching);
    if (reply.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("please_retry_later")), platform,
                                    QStringLiteral("cancel-spot-failed"));
    if (reply.value(QStringLiteral("outcomeUnknown")).toBool()) {
        // The cancel may have been applied: the refreshed list tells.
        if (!alive.expired() && refreshAllowed)
            m_refresher.startSpotRefreshAfterCancel(accountKey, *account);
        co_return OrderResult::fail(failureMessage(reply, platform), platform, OrderResult::outcomeUnknownCode(),
                                    reply);
    }
    if (!RowReaders::replySucceeded(reply)) {
        co_return OrderResult::fail(failureMessage(reply, platform), platform, QStringLiteral("cancel-spot-failed"),
                                    reply);
    }
    if (!alive.expired()) {
        applySpotCancelLocally(accountKey, row, preserveRow);
        if (refreshAllowed)
            m_refresher.startSpotRefreshAfterCancel(accountKey, *account);
    }
    co_return OrderResult::ok(platform, reply, firstPresentText(reply, {"orderId", "ordId", "algoId", "id"}));
}
