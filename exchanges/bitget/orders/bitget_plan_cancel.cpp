#include "exchanges/bitget/orders/bitget_plan_cancel.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/shell/app_notification_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/orders/bitget_order_rest.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"

namespace BitgetPlanCancel {

namespace {

const QString kCancelPlanPath = QStringLiteral("/api/v2/mix/order/cancel-plan-order");
const QString kPendingPath = QStringLiteral("/api/v2/mix/order/orders-plan-pending");
const QStringList kPendingQueryTypes{QStringLiteral("normal_plan"), QStringLiteral("profit_loss")};
const QStringList kProtectiveFamily{QStringLiteral("profit_plan"), QStringLiteral("loss_plan"),
                                    QStringLiteral("pos_profit"), QStringLiteral("pos_loss")};

QStringList withoutRepeats(const QStringList &types)
{
    QStringList unique;
    for (const QString &type : types)
        if (!unique.contains(type))
            unique.append(type);
    return unique;
}

QString pendingQueryTypeOf(const QString &planType)
{
    const QString type = planType.trimmed().toLower();
    if (type == QLatin1String("normal_plan"))
        return type;
    if (type == QLatin1String("profit_loss") || type == QLatin1String("moving_plan")
        || kProtectiveFamily.contains(type))
        return QStringLiteral("profit_loss");
    return {};
}

// Whether a pending row is the target: by order id when known, else by client id.
bool matches(const QVariantMap &row, const Target &target)
{
    if (!target.orderId.isEmpty())
        return RowReaders::trimmed(RowReaders::firstPresent(row, {QStringLiteral("orderId"), QStringLiteral("planId"),
                                                                  QStringLiteral("id")}))
               == target.orderId;
    return !target.clientOid.isEmpty()
           && RowReaders::trimmed(
                  RowReaders::firstPresent(row, {QStringLiteral("clientOid"), QStringLiteral("clientOrderId")}))
                  == target.clientOid;
}

// The pending plan rows of one query type; none when the query failed.
QCoro::Task<std::optional<QList<QVariantMap>>> pendingRows(OrderAccount account, Target target, QString queryType)
{
    try {
        auto querying = BitGetService::to().signedGet(account.credentials(), kPendingPath,
                                                      {{QStringLiteral("productType"), target.productType},
                                                       {QStringLiteral("symbol"), target.symbol},
                                                       {QStringLiteral("planType"), queryType}});
        const BitGetService::Reply reply = co_await std::move(querying);
        co_return BitGetService::extractList(reply, QStringLiteral("Bitget pending plan query error: "));
    } catch (...) {
        debugPrint(QStringLiteral("Bitget pending plan query error(planType=%1): %2")
                       .arg(queryType, BitGetService::formatFetchError(std::current_exception())));
    }
    co_return std::nullopt;
}

// The plan type Bitget lists the order under; "" when not found.
QCoro::Task<QString> detectPlanType(OrderAccount account, Target target)
{
    for (const QString &queryType : kPendingQueryTypes) {
        auto querying = pendingRows(account, target, queryType);
        const std::optional<QList<QVariantMap>> rows = co_await std::move(querying);
        for (const QVariantMap &row : rows.value_or(QList<QVariantMap>()))
            if (matches(row, target)) {
                const QString own = RowReaders::trimmed(row.value(QStringLiteral("planType"))).toLower();
                co_return own.isEmpty() ? queryType : own;
            }
    }
    co_return QString();
}

void tellUnconfirmed(const OrderAccount &account, const Target &target, Presence presence)
{
    const QString id = target.orderId.isEmpty() ? target.clientOid : target.orderId;
    debugPrint(
        QStringLiteral("[Bitget][cancel-plan] background verify not canceled: symbol=%1, planType=%2, orderId=%3, "
                       "clientOrderId=%4, presence=%5")
            .arg(target.symbol, target.planType, target.orderId, target.clientOid,
                 presence == Presence::listed ? QStringLiteral("listed") : QStringLiteral("unknown")));
    const QString message = i18n(presence == Presence::listed ? QStringLiteral("bitget_plan_cancel_still_listed")
                                                              : QStringLiteral("bitget_plan_cancel_unverified"),
                                 {{QStringLiteral("platform"), BitGetService::platformName()},
                                  {QStringLiteral("symbol"), target.symbol},
                                  {QStringLiteral("orderId"), id}});
    if (AppNotificationService *notifications = ServiceLocator::instance().find<AppNotificationService>()) {
        AppNotificationInput input;
        input.level = AppNotificationLevel::warning;
        input.message = message;
        input.source = BitGetService::platformName();
        input.title = BitGetService::platformName();
        input.timeMs = Clock::current().nowMs();
        notifications->push(input);
    }
    if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
        runDetached(orders->refresher().refreshRecordsAfterAction(account, OrderMarketType::futures));
}

} // namespace

QStringList candidates(const QString &detected, const QString &requested)
{
    const QString d = detected.trimmed().toLower();
    const QString r = requested.trimmed().toLower();
    const QString primary = d.isEmpty() ? r : d;
    QStringList types;
    if (!d.isEmpty())
        types << d;
    if (!r.isEmpty())
        types << r;
    if (kProtectiveFamily.contains(primary))
        types << QStringLiteral("profit_loss");
    if (primary == QLatin1String("profit_loss"))
        types << kProtectiveFamily;
    if (primary.isEmpty())
        types << QStringLiteral("profit_loss") << kProtectiveFamily << QStringLiteral("normal_plan")
              << QStringLiteral("moving_plan");
    types << QString();
    return withoutRepeats(types);
}

QStringList verifyQueryTypes(const QString &planType)
{
    QStringList types{pendingQueryTypeOf(planType)};
    types << kPendingQueryTypes;
    types.removeAll(QString());
    return withoutRepeats(types);
}

QCoro::Task<QVariantMap> cancel(OrderAccount account, Target target)
{
    target.orderId = target.orderId.trimmed();
    target.clientOid = target.clientOid.trimmed();
    if (target.orderId.isEmpty() && target.clientOid.isEmpty())
        co_return QVariantMap();
    QString detected;
    if (target.planType.trimmed().isEmpty()) {
        auto detecting = detectPlanType(account, target);
        detected = co_await std::move(detecting);
    }
    const QStringList types = candidates(detected, target.planType);
    debugPrint(QStringLiteral("[Bitget][cancel-plan] detectedPlanType=%1, requestPlanType=%2, candidates=[%3]")
                   .arg(detected, target.planType.trimmed(), types.join(QStringLiteral(", "))));
    const QVariantMap id = target.orderId.isEmpty() ? QVariantMap{{QStringLiteral("clientOid"), target.clientOid}}
                                                    : QVariantMap{{QStringLiteral("orderId"), target.orderId}};
    QString message;
    QVariant raw;
    for (const QString &type : types) {
        QVariantMap body{{QStringLiteral("symbol"), target.symbol},
                         {QStringLiteral("productType"), target.productType},
                         {QStringLiteral("orderIdList"), QVariantList{id}}};
        if (!target.marginCoin.trimmed().isEmpty())
            body.insert(QStringLiteral("marginCoin"), target.marginCoin.trimmed());
        if (!type.isEmpty())
            body.insert(QStringLiteral("planType"), type);
        auto posting = BitgetOrderRest::post(account, kCancelPlanPath, body);
        const BitgetOrderRest::Outcome outcome = co_await std::move(posting);
        if (outcome.kind == BitgetOrderRest::Outcome::Kind::unknown) {
            // The cancel may have acted: no further plan type is tried on a
            // guess; the refreshed lists settle it.
            co_return CancelSettlement::unknown(QString(), outcome.reason);
        }
        if (outcome.kind != BitgetOrderRest::Outcome::Kind::answered) {
            co_return QVariantMap{{QStringLiteral("success"), false},
                                  {QStringLiteral("message"),
                                   i18n(QStringLiteral("platform_conditional_cancel_request_failed_check_network"),
                                        {{QStringLiteral("platform"), BitGetService::platformName()}})}};
        }
        if (!outcome.accepted()) {
            message = outcome.errorText();
            raw = outcome.reply;
            debugPrint(QStringLiteral("Bitget cancel plan order error(planType=%1): %2").arg(type, message));
            continue;
        }
        const QVariantMap result = BitgetOrderRest::cancelReply(outcome);
        if (!result.value(QStringLiteral("success")).toBool()) {
            message = result.value(QStringLiteral("message")).toString();
            raw = result.value(QStringLiteral("raw"));
            continue;
        }
        Target accepted = target;
        accepted.planType = type;
        runDetached(verifyCancelled(account, accepted));
        co_return result;
    }
    QVariantMap failed{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    if (raw.isValid())
        failed.insert(QStringLiteral("raw"), raw);
    co_return failed;
}

QCoro::Task<Presence> checkPending(OrderAccount account, Target target)
{
    if (target.orderId.isEmpty() && target.clientOid.isEmpty())
        co_return Presence::gone;
    bool allAnswered = true;
    for (const QString &queryType : verifyQueryTypes(target.planType)) {
        auto querying = pendingRows(account, target, queryType);
        const std::optional<QList<QVariantMap>> rows = co_await std::move(querying);
        if (!rows) {
            allAnswered = false;
            continue;
        }
        for (const QVariantMap &row : *rows)
            if (matches(row, target))
                co_return Presence::listed;
    }
    co_return allAnswered ? Presence::gone : Presence::unknown;
}

QCoro::Task<Presence> verifyCancelled(OrderAccount account, Target target, int attempts, int pauseMs)
{
    Presence presence = Presence::unknown;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto checking = checkPending(account, target);
        presence = co_await std::move(checking);
        if (presence == Presence::gone)
            co_return presence;
        if (attempt + 1 < attempts && !co_await ServiceSleeps::sleep(std::chrono::milliseconds(pauseMs)))
            co_return Presence::unknown; // the services went: nobody is left to tell
    }
    tellUnconfirmed(account, target, presence);
    co_return presence;
}

} // namespace BitgetPlanCancel
