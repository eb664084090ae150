#include "exchanges/okx/modify/okx_trade_line_modify_rows.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/service/order_service.h"

namespace OkxTradeLineRows {

namespace {

QString first(const QVariantMap &row, const char *a, const char *b = nullptr)
{
    QStringList keys{QLatin1String(a)};
    if (b)
        keys << QLatin1String(b);
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys));
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

Identity Identity::of(const QVariantMap &row)
{
    const QVariant legs = row.value(QStringLiteral("attachAlgoOrds"));
    return {first(row, "orderId", "ordId"), first(row, "clientOrderId", "clOrdId"), first(row, "algoId"),
            first(row, "clientAlgoId", "algoClOrdId"),
            legs.typeId() == QMetaType::QVariantList && !legs.toList().isEmpty()};
}

bool Identity::hasNormal() const
{
    return (!orderId.isEmpty() && orderId != algoId) || (!clientOrderId.isEmpty() && clientOrderId != clientAlgoId);
}

std::optional<QString> Identity::orderIdArg() const
{
    return nonEmpty(orderId);
}

std::optional<QString> Identity::clientOrderIdArg() const
{
    return orderId.isEmpty() ? nonEmpty(clientOrderId) : std::nullopt;
}

std::optional<QString> Identity::algoIdArg() const
{
    return nonEmpty(algoId);
}

std::optional<QString> Identity::clientAlgoIdArg() const
{
    return algoId.isEmpty() ? nonEmpty(clientAlgoId) : std::nullopt;
}

std::optional<OrderResult> refuseBeforeAmend(const std::optional<QVariantMap> &account, bool anyPrice)
{
    if (!account)
        return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(),
                                 QStringLiteral("account-not-found"));
    if (!anyPrice)
        return OrderResult::fail(i18n(QStringLiteral("missing_take_profit_stop_loss_params")),
                                 RowReaders::text(account->value(QStringLiteral("platform"))),
                                 QStringLiteral("amend-empty"));
    return std::nullopt;
}

bool replySucceeded(const QVariantMap &reply)
{
    const QVariant success = reply.value(QStringLiteral("success"));
    return !reply.isEmpty() && !(success.typeId() == QMetaType::Bool && !success.toBool());
}

QString replyText(const QVariantMap &reply, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QString text = RowReaders::trimmed(reply.value(QLatin1String(key))); !text.isEmpty())
            return text;
    return {};
}

OrderResult amendFailure(const QVariantMap &reply, const QString &code, const QString &fallbackMessage,
                         const QString &platform)
{
    const QString message = RowReaders::text(reply.value(QStringLiteral("message")));
    const bool unknown = RowReaders::text(reply.value(QStringLiteral("code"))) == OrderResult::outcomeUnknownCode();
    return OrderResult::fail(message.isEmpty() ? fallbackMessage : message, platform,
                             unknown ? OrderResult::outcomeUnknownCode() : code, reply);
}

std::optional<double> positive(double price)
{
    return price > 0 ? std::optional<double>(price) : std::nullopt;
}

void applyFuturesOpenOrderTpSl(OrderService &service, const QString &accountKey, const QVariantMap &target,
                               std::optional<double> takeProfit, std::optional<double> stopLoss)
{
    if (takeProfit)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, true, target, *takeProfit);
    if (stopLoss)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, false, target, *stopLoss);
    OptimisticOpenOrderTpSl::updateFutures(service, accountKey, target, takeProfit, stopLoss);
    service.syncPositionsTpSl(accountKey, true);
}

} // namespace OkxTradeLineRows
