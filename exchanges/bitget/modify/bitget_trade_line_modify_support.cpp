#include "exchanges/bitget/modify/bitget_trade_line_modify_support.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bitget/orders/bitget_symbol_meta.h"
#include "framework/clock.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace BitgetModifySupport {

QString platform()
{
    return QStringLiteral("Bitget");
}

qint64 nowMs()
{
    return Clock::current().nowMs();
}

OrderResult fail(const QString &code, const QString &messageKey, const QString &platform)
{
    return OrderResult::fail(i18n(messageKey, {{QStringLiteral("platform"), BitgetModifySupport::platform()}}),
                             platform, code);
}

OrderResult accountNotFound()
{
    return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(), QStringLiteral("account-not-found"));
}

std::optional<double> positive(double value)
{
    return value > 0 ? std::optional<double>(value) : std::nullopt;
}

QString decimalText(double value)
{
    return BitgetQuantize::format(value);
}

QVariantMap replyOf(const OrderResult &result)
{
    return result.raw.value_or(QVariantMap());
}

QVariantMap replyDataOf(const OrderResult &result)
{
    const QVariant data = replyOf(result).value(QStringLiteral("data"));
    return data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
}

QString resultFields(const OrderResult &result)
{
    return QStringLiteral("success=%1 message=%2 requestId=%3")
        .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"), result.message.value_or(QString()),
             result.requestId.value_or(QString()));
}

QString replyText(const OrderResult &result)
{
    if (result.raw)
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(*result.raw)).toJson(QJsonDocument::Compact));
    return result.message.value_or(QString());
}

void putOpenOrder(OrderService &service, bool futures, const QString &accountKey, const QVariantMap &row)
{
    service.stampOpenOrdersChangedLocally(accountKey);
    service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, row);
    service.upsertOrderByAccount(futures ? OrderListKind::futuresOpenOrders : OrderListKind::spotOpenOrders, accountKey,
                                 row);
}

} // namespace BitgetModifySupport
