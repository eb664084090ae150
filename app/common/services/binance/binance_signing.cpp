#include "common/services/binance/binance_signing.h"

#include "common/framework/app_error.h"
#include "common/i18n/translation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// Binance's documented patterns for the texts a caller may choose.
const QRegularExpression &symbolPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9\\-_.]{1,20}$"));
    return pattern;
}

const QRegularExpression &clientIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[.A-Z:/a-z0-9_\\-]{1,36}$"));
    return pattern;
}

const QRegularExpression &plainTokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{1,128}$"));
    return pattern;
}

const QRegularExpression &decimalPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,30}(\\.[0-9]{1,30})?$"));
    return pattern;
}

// Parameters whose values come from a fixed list.
const QHash<QString, QStringList> &fixedValueLists()
{
    static const QHash<QString, QStringList> lists{
        {QStringLiteral("side"), {QStringLiteral("BUY"), QStringLiteral("SELL")}},
        {QStringLiteral("type"),
         {QStringLiteral("LIMIT"), QStringLiteral("MARKET"), QStringLiteral("STOP"), QStringLiteral("STOP_MARKET"),
          QStringLiteral("TAKE_PROFIT"), QStringLiteral("TAKE_PROFIT_MARKET"), QStringLiteral("TRAILING_STOP_MARKET")}},
        {QStringLiteral("origType"), {QStringLiteral("LIMIT")}},
        {QStringLiteral("algoType"), {QStringLiteral("CONDITIONAL")}},
        {QStringLiteral("timeInForce"),
         {QStringLiteral("GTC"), QStringLiteral("IOC"), QStringLiteral("FOK"), QStringLiteral("GTX"),
          QStringLiteral("GTD")}},
        {QStringLiteral("positionSide"), {QStringLiteral("BOTH"), QStringLiteral("LONG"), QStringLiteral("SHORT")}},
        {QStringLiteral("workingType"), {QStringLiteral("MARK_PRICE"), QStringLiteral("CONTRACT_PRICE")}},
        {QStringLiteral("newOrderRespType"), {QStringLiteral("ACK"), QStringLiteral("RESULT")}},
        {QStringLiteral("priceMatch"),
         {QStringLiteral("NONE"), QStringLiteral("OPPONENT"), QStringLiteral("OPPONENT_5"),
          QStringLiteral("OPPONENT_10"), QStringLiteral("OPPONENT_20"), QStringLiteral("QUEUE"),
          QStringLiteral("QUEUE_5"), QStringLiteral("QUEUE_10"), QStringLiteral("QUEUE_20")}},
        {QStringLiteral("selfTradePreventionMode"),
         {QStringLiteral("NONE"), QStringLiteral("EXPIRE_TAKER"), QStringLiteral("EXPIRE_MAKER"),
          QStringLiteral("EXPIRE_BOTH")}},
    };
    return lists;
}

bool isSafeText(const QString &key, const QString &text)
{
    if (key == QLatin1String("symbol"))
        return symbolPattern().match(text).hasMatch();
    if (key == QLatin1String("newClientOrderId") || key == QLatin1String("origClientOrderId")
        || key == QLatin1String("clientAlgoId"))
        return clientIdPattern().match(text).hasMatch();
    if (key == QLatin1String("apiKey") || key == QLatin1String("signature"))
        return plainTokenPattern().match(text).hasMatch();
    const auto list = fixedValueLists().constFind(key);
    if (list != fixedValueLists().constEnd())
        return list->contains(text);
    // Everything else (prices, quantities, ids, times) is a plain decimal number.
    return decimalPattern().match(text).hasMatch();
}

bool isMissing(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

QString BinanceSigning::sortedQuery(const QMap<QString, QString> &params)
{
    // QMap iterates its keys in code-unit order.
    QString query;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.value().trimmed().isEmpty())
            continue;
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    }
    return query;
}

QString BinanceSigning::sign(const QString &payload, const SecretText &secret)
{
    const QByteArray key = secret.reveal().toUtf8();
    const QByteArray message = payload.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()), digest,
         &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
}

QString BinanceSigning::wsValueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // Exactly the digits the JSON message carries.
        const QByteArray json = QJsonDocument(QJsonArray{value.toDouble()}).toJson(QJsonDocument::Compact);
        return QString::fromLatin1(json.mid(1, json.size() - 2));
    }
    default:
        return value.toString();
    }
}

QString BinanceSigning::wsSortedQuery(const QVariantMap &params)
{
    QString query;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.key() == QLatin1String("signature") || isMissing(it.value()))
            continue;
        const QString text = wsValueText(it.value());
        if (text.trimmed().isEmpty())
            continue;
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += it.key() + QLatin1Char('=') + text;
    }
    return query;
}

std::optional<QString> BinanceSigning::findUnsafeWsParameter(const QVariantMap &params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QVariant &value = it.value();
        if (isMissing(value) || value.typeId() == QMetaType::Bool)
            continue;
        const QString text = wsValueText(value);
        if (text.trimmed().isEmpty())
            continue;
        if (!isSafeText(it.key(), text))
            return it.key();
    }
    return std::nullopt;
}

QVariantMap BinanceSigning::signWsParams(QVariantMap params, const SecretText &secret)
{
    params.remove(QStringLiteral("signature"));
    if (const std::optional<QString> unsafe = findUnsafeWsParameter(params)) {
        throw AppError(i18n(QStringLiteral("platform_order_parameter_build_failed"),
                            {{QStringLiteral("platform"), QStringLiteral("Binance")}})
                       + QStringLiteral(": ") + *unsafe);
    }
    params.insert(QStringLiteral("signature"), sign(wsSortedQuery(params), secret));
    return params;
}

HttpRequestOptions BinanceSigning::signedRequestOptions(const SecretText &apiKey, const QString &signedQuery)
{
    HttpRequestOptions options;
    options.headers.insert(QStringLiteral("X-MBX-APIKEY"), apiKey.reveal());
    options.encodedQuery = signedQuery;
    options.signedTraffic = true;
    return options;
}
