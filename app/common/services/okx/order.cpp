// Order rows shared by both OKX markets: the reply reader of the list
// queries, status and type labels, active statuses, open-order tabs.
#include "common/services/okx_service.h"

#include "common/framework/app_error.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/okx/okx_json.h"
#include "common/services/okx/okx_rows.h"

QList<QVariantMap> OkxService::extractListOrThrow(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.statusCode != 200)
        throw AppError(QStringLiteral("OKX reply status %1").arg(response.statusCode));
    if (!response.data || !response.data->isObject())
        throw AppError(QStringLiteral("OKX reply is not an object"));
    const QVariantMap body = response.data->toObject().toVariantMap();
    if (RowReaders::text(body.value(QStringLiteral("code"))) != QLatin1String("0")) {
        const QString message = QStringLiteral("OKX API error: ") + resolveApiError(body);
        debugPrint(message);
        throw AppError(message);
    }
    const QVariant data = body.value(QStringLiteral("data"));
    if (RowReaders::isMissing(data))
        return {};
    if (data.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("OKX reply data is not a list"));
    return OkxRows::objectsOf(data);
}

QString OkxService::orderStatusLabel(const QString &status)
{
    const QString upper = status.toUpper();
    if (upper.contains(QLatin1String("PARTIALLY")))
        return i18n(QStringLiteral("partially_filled_label"));
    if (upper.contains(QLatin1String("FILLED")))
        return i18n(QStringLiteral("fully_filled_label"));
    if (upper.contains(QLatin1String("LIVE")) || upper.contains(QLatin1String("EFFECTIVE")))
        return i18n(QStringLiteral("unfilled_label"));
    if (upper.contains(QLatin1String("CANCELED")) || upper.contains(QLatin1String("CANCELLED")))
        return i18n(QStringLiteral("canceled_label"));
    if (upper.contains(QLatin1String("FAILED")))
        return i18n(QStringLiteral("failed_status_label"));
    return status;
}

QString OkxService::orderTypeLabel(bool isPlan, const QString &type, double price)
{
    const QString lower = type.toLower();
    const bool limit = lower.contains(QLatin1String("limit")) || price > 0;
    if (!isPlan)
        return i18n(limit ? QStringLiteral("limit_entrust_label") : QStringLiteral("market_entrust_label"));
    const bool tpSl = lower.contains(QLatin1String("conditional")) || lower.contains(QLatin1String("oco"))
        || lower.contains(QLatin1String("take_profit")) || lower.contains(QLatin1String("stop_loss"));
    if (tpSl)
        return i18n(limit ? QStringLiteral("limit_take_profit_stop_loss_label")
                          : QStringLiteral("market_take_profit_stop_loss_label"));
    return i18n(limit ? QStringLiteral("conditional_limit_order_label") : QStringLiteral("conditional_market_order_label"));
}

bool OkxService::isActiveOrderStatus(const QString &status)
{
    const QString upper = status.toUpper();
    for (const char *word : {"LIVE", "NEW", "EFFECTIVE", "PARTIALLY"})
        if (upper.contains(QLatin1String(word)))
            return true;
    return false;
}

bool OkxService::isActiveSpotOrderStatus(const QString &status)
{
    static const QStringList active = {QStringLiteral("LIVE"), QStringLiteral("NEW"), QStringLiteral("PARTIALLY_FILLED"),
                                       QStringLiteral("EFFECTIVE"), QStringLiteral("ORDERING")};
    return active.contains(status.toUpper());
}

std::optional<int> OkxService::openOrderTypeTab(const QString &kind)
{
    const QString lower = kind.trimmed().toLower();
    if (lower == QLatin1String("conditional") || lower == QLatin1String("oco"))
        return 1;
    for (const char *advanced : {"trigger", "move_order_stop", "twap", "chase", "iceberg"})
        if (lower == QLatin1String(advanced))
            return 2;
    return std::nullopt;
}

QString OkxService::spotOrderTypeLabel(const QString &type, const QVariant &attachAlgoOrds, bool isPlan, double price,
                                       double stopLoss, double takeProfit)
{
    const QString t = type.toLower();
    const bool hasTpSl = takeProfit > 0 || stopLoss > 0
        || (attachAlgoOrds.typeId() == QMetaType::QVariantList && !attachAlgoOrds.toList().isEmpty());
    const bool limit = t.contains(QLatin1String("limit")) || price > 0;
    const auto pick = [limit](const char *limitKey, const char *marketKey) {
        return i18n(QLatin1String(limit ? limitKey : marketKey));
    };
    const auto tpSlLabel = [&] { return pick("limit_take_profit_stop_loss_label", "market_take_profit_stop_loss_label"); };
    const auto conditionalLabel = [&] { return pick("conditional_limit_order_label", "conditional_market_order_label"); };
    if (t.contains(QLatin1String("conditional")) || t.contains(QLatin1String("oco")))
        return tpSlLabel();
    if (t.contains(QLatin1String("trigger")) || t.contains(QLatin1String("move_order_stop")))
        return hasTpSl ? tpSlLabel() : conditionalLabel();
    if (isPlan)
        return conditionalLabel();
    if (t.contains(QLatin1String("stop")))
        return pick("stop_loss_limit_label", "stop_loss_market_label");
    if (t.contains(QLatin1String("take_profit")))
        return pick("take_profit_limit_label", "take_profit_market_label");
    return pick("limit_label", "market_label");
}

QString OkxService::spotStatusLabel(const QString &status)
{
    const QString upper = status.toUpper();
    if (upper.contains(QLatin1String("PARTIALLY")))
        return i18n(QStringLiteral("partially_filled_label"));
    if (upper.contains(QLatin1String("FILLED")))
        return i18n(QStringLiteral("fully_filled_label"));
    if (upper.contains(QLatin1String("CANCEL")))
        return i18n(QStringLiteral("canceled_label"));
    if (upper.contains(QLatin1String("FAILED")))
        return i18n(QStringLiteral("failed_status_label"));
    if (upper.contains(QLatin1String("REJECT")))
        return i18n(QStringLiteral("rejected_label"));
    return i18n(QStringLiteral("new_label"));
}

QString OkxService::formatOkxNumber(double value)
{
    return value > 0 ? OkxJson::numberText(value) : QStringLiteral("0");
}
