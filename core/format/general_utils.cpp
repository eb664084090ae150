#include "core/format/general_utils.h"

#include "core/format/number_format_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace {

// ASCII without lower-case letters, dashes or blanks at either end: what
// normalizeSymbolPair would give back unchanged.
bool isNormalizedAsciiPair(QStringView symbol)
{
    const auto isBlank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    if (isBlank(symbol.front().unicode()) || isBlank(symbol.back().unicode()))
        return false;
    for (const QChar c : symbol) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == u'-' || (u >= u'a' && u <= u'z'))
            return false;
    }
    return true;
}

bool isNone(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// 10^decimals; exact for 0 to 18 decimals.
double scaleFactor(int decimals)
{
    if (decimals >= 0 && decimals <= 18) {
        qint64 factor = 1;
        for (int i = 0; i < decimals; ++i)
            factor *= 10;
        return static_cast<double>(factor);
    }
    return std::pow(10.0, decimals);
}

QVariant decodeStringBody(const QString &text)
{
    // Wrapped in an array so that a bare number, text or boolean parses too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(),
                                                           &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return text;
    const QJsonValue value = document.array().at(0);
    if (value.isNull())
        return text;
    return value.toVariant();
}

} // namespace

double GeneralUtils::formatDecimal(double value, const FormatDecimalOptions &options)
{
    const int decimals = options.digits.value_or(8);
    const double factor = scaleFactor(decimals);
    const double product = value * factor;
    if (!std::isfinite(product) || factor == 0)
        throw ValueFormatError(QStringLiteral("Cannot round %1 to %2 decimals").arg(value).arg(decimals));
    double whole = options.round ? std::round(product) : std::floor(product);
    if (whole == 0)
        whole = 0; // no negative zero
    return whole / factor;
}

QString GeneralUtils::formatDecimalText(const QVariant &input, const FormatDecimalTextOptions &options)
{
    const QVariant value = NumberFormatUtils::plainValue(input);
    double number = 0;
    if (const auto read = NumberFormatUtils::readNumber(value)) {
        number = *read;
    } else if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double parsed = value.toString().toDouble(&ok);
        number = ok ? parsed : 0;
    }
    const int decimals = options.digits.value_or(4);
    FormatDecimalOptions rounding;
    rounding.digits = decimals;
    rounding.round = options.round;
    FormatThousandsOptions layout;
    layout.trimTrailingZeros = !options.padZero;
    return NumberFormatUtils::formatThousands(formatDecimal(number, rounding), decimals, layout);
}

QString GeneralUtils::formatNumber(double value)
{
    return NumberFormatUtils::formatThousands(value, 3);
}

// On every market frame: plain text operations, no regular expression.
QString GeneralUtils::normalizeSymbolPair(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    if (isNormalizedAsciiPair(symbol))
        return symbol; // the common case, without a copy
    QString pair = symbol.toUpper().trimmed();
    if (pair.endsWith(QLatin1String("-SWAP")))
        pair.chop(5);
    pair.remove(QLatin1Char('-'));
    return pair;
}

bool GeneralUtils::resolveIsPerpetual(const QString &symbol)
{
    return !symbol.contains(QLatin1Char('_'));
}

QVariant GeneralUtils::decodeErrorBody(const QVariant &body)
{
    if (isNone(body))
        return {};
    if (body.typeId() == QMetaType::QByteArray) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(body.toByteArray());
        if (decoder.hasError())
            throw ValueFormatError(QStringLiteral("Error body is not valid UTF-8"));
        return decodeStringBody(text);
    }
    if (body.typeId() == QMetaType::QString)
        return decodeStringBody(body.toString());
    return body;
}
