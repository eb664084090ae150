#include "core/shell/order_activity_log.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/shell/log_service.h"
#include "framework/clock.h"

OrderActivityLog::OrderActivityLog()
{
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    m_activity = orders->activityStream().listen([](const OrderActivity &activity) {
        RuntimeLogEntry entry;
        entry.timeMs = Clock::current().nowMs();
        entry.level = activity.success ? QStringLiteral("info") : QStringLiteral("error");
        entry.source = activity.platform;
        describe(entry, activity);
        LogService::add(entry);
    });
}

void OrderActivityLog::describe(RuntimeLogEntry &entry, const OrderActivity &activity)
{
    QString quantity = QString::number(activity.quantity, 'g', 12);
    if (!activity.quantityAsset.isEmpty())
        quantity += QLatin1Char(' ') + activity.quantityAsset;
    const TranslationParams params{{QStringLiteral("symbol"), activity.symbol},
                                   {QStringLiteral("side"), activity.side},
                                   {QStringLiteral("quantity"), quantity},
                                   {QStringLiteral("reason"), activity.reason},
                                   {QStringLiteral("price"), QString::number(activity.price, 'g', 12)}};
    const QStringList keys{QStringLiteral("side")};
    if (activity.kind == OrderActivity::Kind::amend)
        entry.setMessage(activity.success ? QStringLiteral("runtime_log_order_amended")
                                          : QStringLiteral("runtime_log_amend_refused"),
                         params, keys);
    else if (activity.kind == OrderActivity::Kind::cancel)
        entry.setMessage(activity.success ? QStringLiteral("runtime_log_order_canceled")
                                          : QStringLiteral("runtime_log_cancel_refused"),
                         params, keys);
    else
        entry.setMessage(activity.success ? QStringLiteral("runtime_log_order_placed")
                                          : QStringLiteral("runtime_log_order_refused"),
                         params, keys);
}
