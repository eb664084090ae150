// Readers shared by every OKX call and both markets: the reply envelope and
// its error texts, socket frames, status and type labels, active statuses,
// open-order tabs.
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/app_error.h"

#include <QJsonDocument>

QString OkxService::resolveApiError(const QVariantMap &reply)
{
    for (const QString &key : {QStringLiteral("msg"), QStringLiteral("message")})
        if (!RowReaders::isMissing(reply.value(key)))
            return RowReaders::text(reply.value(key));
    return QStringLiteral("OKX API error");
}

bool OkxService::isPermissionDenied(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *word : {"permission", "not authorized", "api key", "apikey", "signature"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

QVariant OkxService::decodeWsPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::decodeWsPayload(frame);
}

bool OkxService::isOkEnvelope(const HttpServiceResponse<QJsonValue> &response)
{
    return response.statusCode == 200 && response.data && response.data->isObject()
           && RowReaders::text(response.data->toObject().value(QStringLiteral("code")).toVariant())
                  == QLatin1String("0");
}

QList<QVariantMap> OkxService::extractListOrThrow(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.statusCode != 200)
        throw AppError(QStringLiteral("OKX reply status %1").arg(response.statusCode));
    if (!response.data || !response.data->isObject())
        throw AppError(QStringLiteral("OKX reply is not an object"));
    const QVariantMap body = response.data->toObject().toVariantMap();
    if (RowReaders::text(body.value(QStringLiteral("code"))) != QLatin1String("0"))
        throw AppError(QStringLiteral("OKX API error: ") + resolveApiError(body));
    const QVariant data = body.value(QStringLiteral("data"));
    if (RowReaders::isMissing(data))
        return {};
    if (data.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("OKX reply data is not a list"));
    return OkxRows::objectsOf(data);
}

namespace {

// The translated label of the first rule whose words the upper-cased status contains.
std::optional<QString> labelOf(
    const QString &status, std::initializer_list<std::pair<std::initializer_list<const char *>, const char *>> rules)
{
    const QString upper = status.toUpper();
    for (const auto &[words, key] : rules)
        for (const char *word : words)
            if (upper.contains(QLatin1String(word)))
                return i18n(QLatin1String(key));
    return std::nullopt;
}

} // namespace

QString OkxService::orderStatusLabel(const QString &status)
{
    return labelOf(status, {{{"PARTIALLY"}, "partially_filled_label"},
                            {{"FILLED"}, "fully_filled_label"},
                            {{"LIVE", "EFFECTIVE"}, "unfilled_label"},
                            {{"CANCELED", "CANCELLED"}, "canceled_label"},
                            {{"FAILED"}, "failed_status_label"}})
        .value_or(status);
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
    return i18n(limit ? QStringLiteral("conditional_limit_order_label")
                      : QStringLiteral("conditional_market_order_label"));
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
    static const QStringList active = {QStringLiteral("LIVE"), QStringLiteral("NEW"),
                                       QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("EFFECTIVE"),
                                       QStringLiteral("ORDERING")};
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
    const auto tpSlLabel = [&] {
        return pick("limit_take_profit_stop_loss_label", "market_take_profit_stop_loss_label");
    };
    const auto conditionalLabel = [&] {
        return pick("conditional_limit_order_label", "conditional_market_order_label");
    };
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
    return labelOf(status, {{{"PARTIALLY"}, "partially_filled_label"},
                            {{"FILLED"}, "fully_filled_label"},
                            {{"CANCEL"}, "canceled_label"},
                            {{"FAILED"}, "failed_status_label"},
                            {{"REJECT"}, "rejected_label"}})
        .value_or(i18n(QStringLiteral("new_label")));
}

QList<QVariantMap> OkxService::historyRows(const QList<QVariantMap> &rows, bool (*isActive)(const QString &))
{
    QList<QVariantMap> finished;
    for (const QVariantMap &row : rows) {
        const QString status = RowReaders::text(row.value(QStringLiteral("status")));
        // An algo order the history lists as effective has triggered: it is done.
        const bool triggered = row.value(QStringLiteral("okxHistoryTypeTab")).toInt() > 0
                               && status == QLatin1String("EFFECTIVE");
        if (triggered || !isActive(status))
            finished << row;
    }
    return finished;
}

QString OkxService::formatOkxNumber(double value)
{
    return value > 0 ? CompactJson::numberText(value) : QStringLiteral("0");
}
