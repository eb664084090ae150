#include "exchanges/binance/signing/binance_signing.h"

#include "core/exchange_kit/keyed_hmac.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>

namespace {

// Binance's documented alphabets, checked character by character (this runs
// for every parameter of every order).
bool isAsciiAlnum(QChar c, bool upperOnly)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (!upperOnly && u >= 'a' && u <= 'z');
}

bool matchesAlphabet(const QString &text, qsizetype maxLength, bool upperOnly, QLatin1String extra)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (QChar c : text) {
        if (!isAsciiAlnum(c, upperOnly) && !extra.contains(c))
            return false;
    }
    return true;
}

// Digits with at most one inner point and an optional leading minus.
bool isPlainDecimal(const QString &text)
{
    qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype point = -1;
    if (text.size() <= start || text.size() > 64)
        return false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == '.' && point < 0 && i > start && i + 1 < text.size())
            point = i;
        else if (u < '0' || u > '9')
            return false;
    }
    return true;
}

// Parameters whose values come from a fixed list.
const QHash<QString, QStringList> &fixedValueLists()
{
    static const QHash<QString, QStringList> lists{
        {QStringLiteral("side"), {QStringLiteral("BUY"), QStringLiteral("SELL")}},
        {QStringLiteral("type"),
         {QStringLiteral("LIMIT"), QStringLiteral("MARKET"), QStringLiteral("STOP"), QStringLiteral("STOP_MARKET"),
          QStringLiteral("TAKE_PROFIT"), QStringLiteral("TAKE_PROFIT_MARKET"), QStringLiteral("TRAILING_STOP_MARKET"),
          // spot trigger orders
          QStringLiteral("STOP_LOSS"), QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT")}},
        {QStringLiteral("origType"), {QStringLiteral("LIMIT")}},
        {QStringLiteral("algoType"), {QStringLiteral("CONDITIONAL")}},
        {QStringLiteral("timeInForce"),
         {QStringLiteral("GTC"), QStringLiteral("IOC"), QStringLiteral("FOK"), QStringLiteral("GTX"),
          QStringLiteral("GTD")}},
        {QStringLiteral("positionSide"), {QStringLiteral("BOTH"), QStringLiteral("LONG"), QStringLiteral("SHORT")}},
        {QStringLiteral("workingType"), {QStringLiteral("MARK_PRICE"), QStringLiteral("CONTRACT_PRICE")}},
        {QStringLiteral("newOrderRespType"), {QStringLiteral("ACK"), QStringLiteral("RESULT"), QStringLiteral("FULL")}},
        {QStringLiteral("cancelReplaceMode"), {QStringLiteral("STOP_ON_FAILURE"), QStringLiteral("ALLOW_FAILURE")}},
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
        return matchesAlphabet(text, 20, true, QLatin1String("-_."));
    if (key == QLatin1String("newClientOrderId") || key == QLatin1String("origClientOrderId")
        || key == QLatin1String("clientAlgoId") || key == QLatin1String("cancelOrigClientOrderId"))
        return matchesAlphabet(text, 36, false, QLatin1String(".:/_-"));
    if (key == QLatin1String("apiKey") || key == QLatin1String("signature"))
        return matchesAlphabet(text, 128, false, QLatin1String(""));
    const auto list = fixedValueLists().constFind(key);
    if (list != fixedValueLists().constEnd())
        return list->contains(text);
    // Everything else (prices, quantities, ids, times) is a plain decimal number.
    return isPlainDecimal(text);
}

// RFC 3986 percent-encoding; text of unreserved characters only is appended as it is.
void appendEncoded(QString &out, const QString &text)
{
    const auto unreserved = [](char16_t u) {
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' || u == '.'
               || u == '_' || u == '~';
    };
    if (std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return unreserved(c.unicode()); })) {
        out += text;
        return;
    }
    out += QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool isMissing(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

struct WsWalk {
    QString query;
    std::optional<QString> unsafeKey;
};

// One pass over socket parameters: the signed text, and (when checking) the
// first parameter outside Binance's alphabet.
WsWalk walkWsParams(const QVariantMap &params, bool check)
{
    WsWalk walk;
    walk.query.reserve(256);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.key() == QLatin1String("signature") || isMissing(it.value()))
            continue;
        const QString text = BinanceSigning::wsValueText(it.value());
        if (text.trimmed().isEmpty())
            continue;
        if (check && !walk.unsafeKey && it.value().typeId() != QMetaType::Bool && !isSafeText(it.key(), text))
            walk.unsafeKey = it.key();
        if (!walk.query.isEmpty())
            walk.query += QLatin1Char('&');
        // Appended piece by piece: no joined copy per parameter.
        walk.query += it.key();
        walk.query += QLatin1Char('=');
        walk.query += text;
    }
    return walk;
}

} // namespace

QString BinanceSigning::sortedQuery(const QMap<QString, QString> &params)
{
    // QMap iterates its keys in code-unit order.
    QString query;
    query.reserve(256);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (it.value().trimmed().isEmpty())
            continue;
        if (!query.isEmpty())
            query += QLatin1Char('&');
        appendEncoded(query, it.key());
        query += QLatin1Char('=');
        appendEncoded(query, it.value());
    }
    return query;
}

QString BinanceSigning::sign(const QString &payload, const SecretText &secret)
{
    return KeyedHmac::sha256Hex(secret.reveal().toUtf8(), payload.toUtf8());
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
    return walkWsParams(params, false).query;
}

std::optional<QString> BinanceSigning::findUnsafeWsParameter(const QVariantMap &params)
{
    return walkWsParams(params, true).unsafeKey;
}

QString BinanceSigning::wsSignature(const QVariantMap &params, const SecretText &secret)
{
    const WsWalk walk = walkWsParams(params, true);
    if (walk.unsafeKey) {
        throw AppError(i18n(QStringLiteral("platform_order_parameter_build_failed"),
                            {{QStringLiteral("platform"), QStringLiteral("Binance")}})
                       + QStringLiteral(": ") + *walk.unsafeKey);
    }
    return sign(walk.query, secret);
}

QVariantMap BinanceSigning::signWsParams(QVariantMap params, const SecretText &secret)
{
    params.insert(QStringLiteral("signature"), wsSignature(params, secret));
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
