// What AccountUserWsService does with the frames of an account's user socket:
// balances and floating profit into the account cache, every frame to the
// order service, and the throttled follow-up fetches some exchanges need.

#include "core/accounts/account_user_ws_service.h"

#include "core/accounts/account_balances.h"
#include "core/accounts/account_user_ws_session.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_locator.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {

QVariantList toVariantList(const QList<QVariantMap> &rows)
{
    QVariantList list;
    for (const QVariantMap &row : rows)
        list << row;
    return list;
}

constexpr auto kBalanceFollowUpWindow = 1500ms;
constexpr auto kOpenOrderFollowUpWindow = 800ms;

// The session's exchange service; none while it is not registered.
const TradePlatformService *exchangeOf(const QString &platform)
{
    return ServiceLocator::instance().find<TradePlatformService>(platform);
}

// The exchange decodes its own frames; without its service, JSON text.
QVariant decodeUserFrame(const QString &platform, const WsEvent &event)
{
    const TradePlatformService *exchange = exchangeOf(platform);
    return exchange ? exchange->decodeUserFrame(event) : OrderWsAdapterBase::decodeWsPayload(event);
}

} // namespace

void AccountUserWsService::bindStream(const std::shared_ptr<Session> &session)
{
    session->userWsSubscription = {};
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(session->userWsKey);
    if (!stream)
        return;
    std::weak_ptr<Session> weak = session;
    session->userWsSubscription = stream->listen([this, weak](const WsEvent &event) {
        const std::shared_ptr<Session> alive = weak.lock();
        if (!alive || alive->disposed)
            return;
        if (!event.isFrame()) {
            if (!alive->policy()->reopensDroppedUserSocket())
                scheduleReconnect(alive);
            return;
        }
        // Each exchange decodes its own frames (some compress their
        // pushes). Undecodable frames go on as they came.
        const QVariant message = decodeUserFrame(alive->platform, event);
        try {
            handleFrame(alive, message);
        } catch (...) {
            // One bad frame ends its own handling only.
            UnhandledErrors::report(std::current_exception());
        }
    });
}

void AccountUserWsService::handleFrame(const std::shared_ptr<Session> &session, const QVariant &message)
{
    const bool futures = session->isFutures;
    // The exchange's own pings are answered by its service; they carry nothing else.
    if (const TradePlatformService *exchange = exchangeOf(session->platform); exchange && exchange->isUserPing(message))
        return;
    const std::shared_ptr<const AccountPolicy> policy = session->policy();
    if (policy->refetchesBalancesAfter(message, futures))
        scheduleBalanceFollowUp(session, *policy);
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    // Judged against the list as it stood before this frame.
    const bool readSpotOrders = !futures
                                && policy->refetchesSpotOpenOrdersAfter(message,
                                                                        orders ? orders->spotOpenOrders.value()
                                                                               : QList<QVariantMap>{},
                                                                        session->accountKey);
    if (policy->endsStream(message, session->listenKey)) {
        // The stream carries nothing more: take a new listen key.
        scheduleReconnect(session);
        return;
    }
    TradePlatformService &exchange = TradePlatformRouter::getService(session->platform);
    if (const QList<QVariantMap> rows = exchange.parseUserBalanceList(message); !rows.isEmpty())
        mergeBalanceList(session->accountKey, rows);
    if (const std::optional<double> pnl = policy->floatingPnl(message, futures))
        updateFloatingPnl(session->accountKey, *pnl);
    if (orders)
        orders->ingestUserWsEvent(session->accountKey, message, futures, session->platform);
    if (readSpotOrders)
        scheduleSpotOpenOrderSync(session);
}

void AccountUserWsService::scheduleBalanceFollowUp(const std::shared_ptr<Session> &session, const AccountPolicy &policy)
{
    if (!policy.pushesBalancesOnRequest()) {
        runThrottled(session, FollowUp::balances, kBalanceFollowUpWindow,
                     [this, session] { return refreshBalanceTextOnce(session); });
        return;
    }
    // Asked for, the balances come on the stream; the REST list follows for
    // assets the push leaves out.
    const QString socketKey = session->userWsKey;
    runThrottled(session, FollowUp::balances, kBalanceFollowUpWindow, [this, session, socketKey]() -> QCoro::Task<> {
        co_await TradePlatformRouter::getService(session->platform)
            .requestUserBalance(session->credentials(), session->isFutures, socketKey);
        co_await refreshBalanceTextOnce(session);
    });
}

void AccountUserWsService::scheduleSpotOpenOrderSync(const std::shared_ptr<Session> &session)
{
    runThrottled(session, FollowUp::spotOpenOrders, kOpenOrderFollowUpWindow, [session]() -> QCoro::Task<> {
        OrderService *orders = ServiceLocator::instance().find<OrderService>();
        if (!orders)
            co_return;
        OrderService::RefreshOptions options;
        options.includeHistory = false;
        options.skipPositions = true;
        options.allowEmptyOpenOrders = false;
        options.bypassGlobalLimiter = true;
        co_await orders->refresher().refreshOrdersForAccount(session->orderAccount(), false, options);
    });
}

namespace {

bool tryStart(qint64 &lastStartMs, bool &running, std::chrono::milliseconds window)
{
    const qint64 now = Clock::current().nowMs();
    if (running || (lastStartMs > 0 && now - lastStartMs < window.count()))
        return false;
    lastStartMs = now;
    running = true;
    return true;
}

} // namespace

void AccountUserWsService::runThrottled(const std::shared_ptr<Session> &session, FollowUp kind,
                                        std::chrono::milliseconds window, std::function<QCoro::Task<>()> work)
{
    Throttle &throttle = session->throttles[static_cast<size_t>(kind)];
    if (!tryStart(throttle.lastStartMs, throttle.running, window))
        return;
    runDetached(
        [](std::shared_ptr<Session> session, FollowUp kind, std::function<QCoro::Task<>()> work) -> QCoro::Task<> {
            try {
                co_await work();
            } catch (...) {
            }
            session->throttles[static_cast<size_t>(kind)].running = false;
        }(session, kind, std::move(work)));
}

QCoro::Task<> AccountUserWsService::refreshBalanceTextOnce(std::shared_ptr<Session> session)
{
    // Where the balance endpoint has a tight rate limit, polling, start-up
    // and reopen calls too close to the last one are dropped.
    const std::optional<std::chrono::milliseconds> spacing = session->policy()->balanceFetchSpacing();
    Throttle *limited = spacing ? &session->throttles[static_cast<size_t>(FollowUp::balanceFetch)] : nullptr;
    if (limited && !tryStart(limited->lastStartMs, limited->running, *spacing))
        co_return;
    try {
        const QList<QVariantMap> rows = co_await TradePlatformRouter::getService(session->platform)
                                            .fetchUserBalanceList(session->credentials(), session->isFutures);
        if (!rows.isEmpty() && !session->disposed)
            updateBalanceList(session->accountKey, rows);
    } catch (...) {
        // The list keeps its last value.
    }
    if (limited)
        limited->running = false;
}

void AccountUserWsService::updateAccountRow(const QString &accountKey, const std::function<bool(QVariantMap &)> &change)
{
    ApiAccountService &accounts = ApiAccountService::to();
    for (const QVariantMap &account : accounts.apiAccounts().value()) {
        if (accountKeyOf(account) != accountKey)
            continue;
        QVariantMap copy = account;
        if (change(copy))
            accounts.replaceAccountInCache(copy);
        return;
    }
}

void AccountUserWsService::updateBalanceList(const QString &accountKey, const QList<QVariantMap> &rows)
{
    updateAccountRow(accountKey, [&rows](QVariantMap &account) {
        const QList<QVariantMap> normalized = AccountBalances::normalize(QVariant::fromValue(toVariantList(rows)));
        if (AccountBalances::equals(account.value(QStringLiteral("balance")), normalized))
            return false;
        account.insert(QStringLiteral("balance"), QVariant::fromValue(toVariantList(normalized)));
        return true;
    });
}

void AccountUserWsService::mergeBalanceList(const QString &accountKey, const QList<QVariantMap> &rows)
{
    updateAccountRow(accountKey, [&rows](QVariantMap &account) {
        const QList<QVariantMap> merged = AccountBalances::merge(account.value(QStringLiteral("balance")), rows);
        if (AccountBalances::equals(account.value(QStringLiteral("balance")), merged))
            return false;
        account.insert(QStringLiteral("balance"), QVariant::fromValue(toVariantList(merged)));
        return true;
    });
}

void AccountUserWsService::updateFloatingPnl(const QString &accountKey, double value)
{
    updateAccountRow(accountKey, [value](QVariantMap &account) {
        const double current =
            AccountBalances::parseNumeric(account.value(QStringLiteral("floatingPnl"))).value_or(0.0);
        if (account.contains(QStringLiteral("floatingPnl")) && std::abs(current - value) < 1e-7)
            return false;
        account.insert(QStringLiteral("floatingPnl"), value);
        return true;
    });
}
