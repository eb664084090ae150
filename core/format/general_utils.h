#pragma once

#include <QString>
#include <QVariant>

#include <optional>

struct FormatDecimalOptions {
    std::optional<int> digits; // default 8 (StreamService::priceDecimalsOf gives a symbol's)
    bool round = true;         // false floors (towards negative infinity)
};

struct FormatDecimalTextOptions {
    std::optional<int> digits; // default 4
    bool padZero = true;       // keep exactly `digits` decimals
    bool round = true;
    QString symbol; // not read: the decimals come from `digits`
};

// Prices, quantities, symbols and error bodies as the screens, connectors and
// order paths show or compare them. What follows the settings or the market
// list sits with them: TradePlatform::getIntervalName,
// ConfigService::formatTimestamp, StreamService::priceDecimalsOf.
class GeneralUtils {
public:
    GeneralUtils() = delete;

    // `value` rounded (halves away from zero) or floored to the decimals, in
    // binary floating point (1.005 to 2 decimals is 1.0). Throws
    // ValueFormatError when the scaled value is NaN or infinite.
    static double formatDecimal(double value, const FormatDecimalOptions &options = {});

    // A number or numeric text (anything else counts as 0) rounded as above
    // and grouped: 1234.5 -> "1,234.5000". Throws ValueFormatError for NaN and
    // infinities and for digits outside 0 to 20.
    static QString formatDecimalText(const QVariant &value, const FormatDecimalTextOptions &options = {});

    // Three decimals at most, grouped: 1234.5 -> "1,234.5".
    static QString formatNumber(double value);

    // " btc-usdt-swap " -> "BTCUSDT".
    static QString normalizeSymbolPair(const QString &symbol);

    // Symbols with an underscore name dated contracts.
    static bool resolveIsPerpetual(const QString &symbol);

    // The JSON value an error body holds (map, list, number, text or bool),
    // else the body's text. Bytes are read as UTF-8 (ValueFormatError when
    // they are not); an invalid QVariant gives an invalid QVariant, and any
    // other type comes back unchanged.
    static QVariant decodeErrorBody(const QVariant &body);
};
