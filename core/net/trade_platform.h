#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The platform table: one entry per exchange (Binance, ByBit, OKX, Bitget,
// HTX, in this order) with its names, brand colour, logo, REST and WebSocket
// addresses, symbol-navigation quote lists, order types, time-in-force
// choices, maximum futures leverage, candle intervals and whether its API
// keys come with a passphrase.
//
// Entries are string-keyed maps of loosely typed values: texts, the integer
// "futures_max_lever", the flag "api_passphrase", the text list "time_in_force" and the name/value map
// lists "spot_order_type", "futures_order_type" and "interval". An empty text
// means "not configured"; the value lookups below refuse it, and callers that
// catch the refusal fall back to an address of their own.
//
// Every address can be replaced per exchange and key (tests point them at a
// local server; the configuration file may set them). Replacements show in
// platformList() and in the value lookups alike.
class TradePlatform {
public:
    TradePlatform() = delete;

    // The five entries in table order, replacements applied.
    static QList<QVariantMap> platformList();

    // The non-empty text under `key` in the entry of `platform` (any letter
    // case, blanks around it allowed). Throws AppError when the entry or the
    // key is missing, or the value is not a non-empty text.
    static QString getPlatformValue(const QString &key, const QString &platform);

    // The non-empty text under `key` in the entry of the current market-data
    // source (ConfigService::defaultDataSource). Throws AppError otherwise.
    static QString getTradePlatformUrl(const QString &key);

    // The label of an interval code in the current data source's entry
    // ("4h" -> "H4"); the code itself when none matches.
    static QString getIntervalName(const QString &value);

    // The table form of a platform name: "binance" in any letter case (blanks
    // around it allowed) gives "Binance", and so on; any other name comes back
    // trimmed in its own case.
    static QString normalizePlatformName(const QString &name);

    // The spellings of `platform`'s name (any letter case, blanks around it
    // allowed) that stored symbol rows may carry: its table form, and for
    // Bybit also "Bybit" and "BYBIT".
    static QStringList storedNameSpellings(const QString &platform);

    // Whether the API keys of `platform` (any letter case, blanks around it
    // allowed) come with a passphrase; false for a name the table lacks.
    static bool requiresApiPassphrase(const QString &platform);

    // True for the keys whose values are REST or WebSocket addresses.
    static bool isAddressKey(const QString &key);

    // Replaces the address under `key` for `platform`; an empty `url` drops the
    // replacement. Refuses (returns false) an unknown platform, a key that is
    // not an address, and an address the endpoint policy does not accept
    // (unencrypted only on loopback).
    static bool setEndpointOverride(const QString &platform, const QString &key, const QString &url);

    // Points every configured address of `platform` at other origins
    // ("http://127.0.0.1:8080"), keeping each address's path and query: REST
    // addresses at `httpOrigin`, WebSocket addresses at `webSocketOrigin`. An
    // empty origin leaves that kind alone. Changes nothing when refused.
    static bool redirectEndpoints(const QString &platform, const QString &httpOrigin, const QString &webSocketOrigin);

    // Restores the built-in addresses of every exchange.
    static void clearEndpointOverrides();

private:
    // The value under `key` in the entry whose name or value matches
    // `platform`; an invalid QVariant when there is none.
    static QVariant getInfoByPlatform(const QString &platform, const QString &key);
    // The value under `key` in the entry of the current data source.
    static QVariant getInfo(const QString &key);
};
