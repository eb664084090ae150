#include "core/orders/modify/trade_line_restore.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "framework/async.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <cmath>

namespace {

QString price(double value)
{
    return NumberFormatUtils::formatPlain(value);
}

OrderResult atOnce(double moved, double reference, const QString &platform)
{
    return OrderResult::fail(i18n(QStringLiteral("trade_line_move_would_trigger_at_once"),
                                  {{QStringLiteral("price"), price(moved)},
                                   {QStringLiteral("reference"), price(reference)}}),
                             platform, QStringLiteral("trigger-at-once"));
}

QString reasonOf(const OrderResult &result)
{
    QString message = result.message.value_or(QString()).trimmed();
    // The sentence around it ends the reason itself.
    while (message.endsWith(QLatin1Char('.')) || message.endsWith(QChar(0x3002)))
        message.chop(1);
    return message.isEmpty() ? i18n(QStringLiteral("unknown_error")) : message;
}

} // namespace

std::optional<OrderResult> TradeLineRestore::triggersAtOnce(double original, double moved, double reference,
                                                            const QString &platform)
{
    if (!(reference > 0) || !(original > 0) || !(moved > 0) || original == reference)
        return std::nullopt;
    const bool firesRising = original > reference;
    if (firesRising ? moved > reference : moved < reference)
        return std::nullopt;
    return atOnce(moved, reference, platform);
}

std::optional<OrderResult> TradeLineRestore::tpSlTriggersAtOnce(bool takeProfit, bool shortSide, double moved,
                                                                double reference, const QString &platform)
{
    if (!(reference > 0) || !(moved > 0))
        return std::nullopt;
    const bool above = takeProfit != shortSide;
    if (above ? moved > reference : moved < reference)
        return std::nullopt;
    return atOnce(moved, reference, platform);
}

OrderResult TradeLineRestore::afterRefusedPlacement(const OrderResult &refused, const OrderResult &restored, double at,
                                                    const QString &platform)
{
    const TranslationParams params{{QStringLiteral("reason"), reasonOf(refused)},
                                   {QStringLiteral("price"), price(at)},
                                   {QStringLiteral("restoreReason"), reasonOf(restored)}};
    if (restored.success) {
        OrderResult result = OrderResult::fail(i18n(QStringLiteral("trade_line_move_refused_restored"), params),
                                               platform, QStringLiteral("move-refused-original-restored"),
                                               restored.raw);
        return result;
    }
    if (restored.isOutcomeUnknown())
        return OrderResult::fail(i18n(QStringLiteral("trade_line_move_refused_restore_unknown"), params), platform,
                                 OrderResult::outcomeUnknownCode(), restored.raw);
    return OrderResult::fail(i18n(QStringLiteral("trade_line_move_refused_restore_failed"), params), platform,
                             QStringLiteral("move-refused-original-lost"), restored.raw);
}

bool TradeLineRestore::isDefinitiveRefusal(const OrderResult &placed)
{
    return !placed.success && !placed.isOutcomeUnknown() && placed.code() != QLatin1String("modify-interrupted");
}

QCoro::Task<OrderResult> TradeLineRestore::placeOriginalAgain(OrderService &service, QString accountKey, bool futures,
                                                              QVariantMap cancelledRow, OrderResult placed,
                                                              OrderRequest original, double shownPrice, Submit submit)
{
    if (placed.success)
        co_return placed;
    // The application closing ends the move where it is.
    const auto gone = [&service] { return ServiceLocator::instance().find<OrderService>() != &service; };
    if (gone())
        co_return placed;
    const QString platform = original.platform();
    OrderResult answer = placed;
    if (isDefinitiveRefusal(placed)) {
        const OrderResult restored = submit ? co_await submit(accountKey, original)
                                            : co_await service.submitOrderByAccountKey(accountKey, original);
        debugPrint(QStringLiteral("[TradeLine][modify][restore-result] platform=%1 accountKey=%2 symbol=%3 success=%4")
                       .arg(platform, accountKey, original.symbol(),
                            restored.success ? QStringLiteral("true") : QStringLiteral("false")));
        answer = afterRefusedPlacement(placed, restored, shownPrice, platform);
        if (gone())
            co_return answer;
        // The original is live again: the marks of its cancel must not hide it.
        if (restored.success)
            service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, cancelledRow);
    }
    // Whatever came of it, the lists are read back so they show what the exchange holds.
    if (const std::optional<QVariantMap> account = service.findAccount(accountKey)) {
        OrderRefreshOptions readBack;
        readBack.allowEmptyOpenOrders = true;
        readBack.includeHistory = false;
        runDetached(service.refresher().refreshOrdersForAccount(service.toOrderAccount(accountKey, *account), futures,
                                                                readBack));
    }
    co_return answer;
}
