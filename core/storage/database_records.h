#pragma once

#include "core/storage/sqlite_database.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The rows of the typed tables as immutable values, one field per column in
// column order. fromRow fails when a NOT NULL column comes back NULL. Date-time
// columns hold whole Unix seconds and read back as local date-times.

struct Config {
    QString key;
    QString value;
    QDateTime updatedAt;

    static Config fromRow(const SqlRow &row);
    QString toString() const;
    bool operator==(const Config &) const = default;
};

struct OrderConfig {
    QString name;
    QString value;
    QDateTime updatedAt;

    static OrderConfig fromRow(const SqlRow &row);
    QString toString() const;
    bool operator==(const OrderConfig &) const = default;
};

struct Symbol {
    qint64 id = 0;
    QString platform;
    QString type;
    QString mode;
    QString symbol;
    std::optional<QString> prefix;
    std::optional<QString> suffix;
    std::optional<QString> baseAsset;
    std::optional<QString> quoteAsset;
    std::optional<qint64> pricePlace;
    std::optional<double> minTrade;
    std::optional<double> maxTrade;
    std::optional<double> minLever;
    std::optional<double> maxLever;
    std::optional<QString> extra;

    static Symbol fromRow(const SqlRow &row);
    bool operator==(const Symbol &) const = default;
};

struct Log {
    qint64 id = 0;
    QString type;
    std::optional<qint64> statusCode;
    QString message;
    QDateTime createAt;

    static Log fromRow(const SqlRow &row);
    bool operator==(const Log &) const = default;
};

struct ApiAccount {
    qint64 id = 0;
    QString platform;
    QString name;
    qint64 status = 1;
    qint64 isDefault = 0;
    QString lastCheckedAt;
    QString message;
    QString apiKey;
    QString apiSecret;
    QString apiPassphrase;
    QString apiKeyCipher;
    QString apiKeyNonce;
    QString apiKeyMac;
    QString apiSecretCipher;
    QString apiSecretNonce;
    QString apiSecretMac;
    QString apiPassphraseCipher;
    QString apiPassphraseNonce;
    QString apiPassphraseMac;
    QDateTime createdAt;
    QDateTime updatedAt;

    static ApiAccount fromRow(const SqlRow &row);
    // Credential values (plain and protected) show as "<redacted>".
    QString toString() const;
    bool operator==(const ApiAccount &) const = default;
};
