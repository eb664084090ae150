// Readers and labels every Bitget list shares: lenient numbers, times and
// flags, list replies, fetch-error texts, status and order-type labels,
// plan types and position sides.
#include "exchanges/bitget/bitget_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

bool isIntegral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isAllDigits(const QString &text)
{
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() <= start)
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (!text.at(i).isDigit())
            return false;
    return true;
}

} // namespace

QStringList BitGetService::futuresProductTypes()
{
    return {QStringLiteral("USDT-FUTURES"), QStringLiteral("USDC-FUTURES"), QStringLiteral("COIN-FUTURES")};
}

double BitGetService::toDouble(const QVariant &value)
{
    if (RowReaders::isMissing(value) || value.typeId() == QMetaType::Bool)
        return 0.0;
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return finiteOrZero(RowReaders::number(value).value_or(0.0));
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return 0.0;
    text.remove(QLatin1Char(',')).remove(QLatin1Char('%'));
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (ok)
        return finiteOrZero(parsed);
    static const QRegularExpression firstNumber(QStringLiteral(R"([-+]?\d*\.?\d+(?:[eE][-+]?\d+)?)"));
    const QRegularExpressionMatch match = firstNumber.match(text);
    return match.hasMatch() ? finiteOrZero(match.captured(0).toDouble()) : 0.0;
}

qint64 BitGetService::toInt(const QVariant &value)
{
    if (isIntegral(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        return std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<qint64>(std::trunc(number)) : 0;
    }
    QString text = RowReaders::trimmed(value);
    if (text.isEmpty())
        return 0;
    // A text of digits is a number (a 13-digit time, an id), never a date.
    if (isAllDigits(text)) {
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        return ok ? integer : 0;
    }
    if (const qsizetype blank = text.indexOf(QLatin1Char(' ')); blank >= 0 && !text.contains(QLatin1Char('T')))
        text[blank] = QLatin1Char('T');
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed.toMSecsSinceEpoch();
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && std::isfinite(number) && number > 0 && number < 9.2e18 ? static_cast<qint64>(number) : 0;
}

double BitGetService::firstPositiveDouble(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const double number = toDouble(row.value(key));
        if (number > 0)
            return number;
    }
    return 0.0;
}

qint64 BitGetService::firstPositiveInt(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const qint64 number = toInt(row.value(key));
        if (number > 0)
            return number;
    }
    return 0;
}

QVariantMap BitGetService::finiteRow(QVariantMap row)
{
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.value().typeId() == QMetaType::Double && !std::isfinite(it.value().toDouble()))
            it.value() = 0.0;
    return row;
}

bool BitGetService::lenientBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isIntegral(value) || value.typeId() == QMetaType::Double)
        return value.toDouble() != 0.0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

std::optional<QList<QVariantMap>> BitGetService::extractList(const Reply &reply, const QString &errorPrefix)
{
    if (reply.statusCode == 0 || !reply.isMap())
        return std::nullopt;
    const QVariantMap map = reply.map();
    if (!isOkResponse(map)) {
        debugPrint((errorPrefix.isEmpty() ? QStringLiteral("Bitget api error: ") : errorPrefix) + resolveApiError(map));
        return std::nullopt;
    }
    QVariant data = map.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap nested = data.toMap();
        data = RowReaders::firstPresent(nested, {QStringLiteral("entrustedList"), QStringLiteral("orderList"),
                                                 QStringLiteral("list"), QStringLiteral("data"), QStringLiteral("rows"),
                                                 QStringLiteral("fills"), QStringLiteral("fillList")});
    }
    QList<QVariantMap> rows;
    if (data.typeId() == QMetaType::QVariantList)
        for (const QVariant &item : data.toList())
            if (item.typeId() == QMetaType::QVariantMap)
                rows.append(item.toMap());
    return rows;
}

QString BitGetService::formatFetchError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        const QVariant decoded = GeneralUtils::decodeErrorBody(httpError.body());
        QString text = decoded.typeId() == QMetaType::QVariantMap ? resolveApiError(decoded)
                                                                  : RowReaders::text(decoded);
        if (text.isEmpty())
            text = httpError.message();
        return httpError.statusCode() > 0 ? QStringLiteral("HTTP %1 %2").arg(httpError.statusCode()).arg(text) : text;
    } catch (...) {
        return UnhandledErrors::describe(std::current_exception());
    }
}

QString BitGetService::orderStatusLabel(const QString &status)
{
    const QString upper = status.toUpper();
    const char *key = upper.contains(QLatin1String("PARTIAL"))  ? "partially_filled_label"
                      : upper.contains(QLatin1String("FILLED")) ? "fully_filled_label"
                      : upper.contains(QLatin1String("CANCEL")) ? "canceled_label"
                      : upper.contains(QLatin1String("EXPIRE")) ? "expired_label"
                      : upper.contains(QLatin1String("REJECT")) ? "rejected_label"
                                                                : "new_label";
    return i18n(QLatin1String(key));
}

QString BitGetService::normalizePlanType(const QString &planType)
{
    const QString text = planType.trimmed().toLower();
    static const QHash<QString, QString> aliases{
        {QStringLiteral("tp"), QStringLiteral("profit_plan")},
        {QStringLiteral("ptp"), QStringLiteral("pos_profit")},
        {QStringLiteral("sl"), QStringLiteral("loss_plan")},
        {QStringLiteral("psl"), QStringLiteral("pos_loss")},
        {QStringLiteral("pl"), QStringLiteral("profit_loss")},
        {QStringLiteral("track"), QStringLiteral("moving_plan")},
        {QStringLiteral("mtpsl"), QStringLiteral("moving_plan")},
    };
    return aliases.value(text, text);
}

QString BitGetService::orderTypeLabel(const QString &orderType, bool plan, const QString &planType)
{
    const bool limit = orderType.toLower().contains(QLatin1String("limit"));
    const auto pick = [limit](const char *limitKey, const char *marketKey) {
        return i18n(QLatin1String(limit ? limitKey : marketKey));
    };
    if (plan) {
        if (planType == QLatin1String("profit_loss") || planType == QLatin1String("normal_plan"))
            return i18n(QStringLiteral("tpsl_label"));
        if (planType.contains(QLatin1String("profit")))
            return pick("take_profit_limit_label", "take_profit_market_label");
        if (planType.contains(QLatin1String("loss")))
            return pick("stop_loss_limit_label", "stop_loss_market_label");
        if (planType == QLatin1String("moving_plan"))
            return pick("trailing_limit_label", "trailing_market_label");
        return pick("plan_limit_label", "plan_market_label");
    }
    if (limit)
        return i18n(QStringLiteral("limit_entrust_label"));
    if (orderType.toLower().contains(QLatin1String("market")))
        return i18n(QStringLiteral("market_entrust_label"));
    return orderType;
}

QString BitGetService::normalizePositionSide(const QVariant &value)
{
    const QString text = RowReaders::upper(value);
    if (text == QLatin1String("LONG") || text == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (text == QLatin1String("SHORT") || text == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return text;
}

QString BitGetService::strictPositionSide(const QVariant &value)
{
    const QString text = RowReaders::upper(value);
    return text == QLatin1String("LONG") || text == QLatin1String("SHORT") ? text : QString();
}

bool BitGetService::inferReduceOnly(bool plan, const QString &orderType, const QString &planType)
{
    if (!plan)
        return false;
    const QString type = normalizePlanType(planType);
    if (type == QLatin1String("profit_loss") || type == QLatin1String("normal_plan") || type == QLatin1String("pl"))
        return false;
    if (type.contains(QLatin1String("profit")) || type.contains(QLatin1String("loss"))
        || QStringList{QStringLiteral("tp"), QStringLiteral("ptp"), QStringLiteral("sl"), QStringLiteral("psl")}
               .contains(type))
        return true;
    const QString lower = orderType.toLower();
    return lower.contains(QLatin1String("take")) || lower.contains(QLatin1String("profit"))
           || lower.contains(QLatin1String("stop"));
}

QString BitGetService::positionKey(const QVariant &positionSide, const QVariant &side, const QVariant &symbol)
{
    const QString normalized = normalizePositionSide(positionSide);
    const QString suffix = normalized == QLatin1String("LONG")    ? QStringLiteral("BUY")
                           : normalized == QLatin1String("SHORT") ? QStringLiteral("SELL")
                                                                  : RowReaders::text(side).toUpper();
    return RowReaders::text(symbol).toUpper() + QLatin1Char('|') + suffix;
}
