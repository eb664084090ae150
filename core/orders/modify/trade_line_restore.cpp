#include "core/orders/modify/trade_line_restore.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"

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
