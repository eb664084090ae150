#include "core/storage/database_records.h"

#include <QStringList>

namespace {

const QString kMask = QStringLiteral("<redacted>");

QVariant required(const SqlRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    if (value.isNull())
        throw AppError(QStringLiteral("Null value in non-nullable column %1").arg(column));
    return value;
}

QString text(const SqlRow &row, const QString &column)
{
    return required(row, column).toString();
}

qint64 integer(const SqlRow &row, const QString &column)
{
    return required(row, column).toLongLong();
}

QDateTime dateTime(const SqlRow &row, const QString &column)
{
    return QDateTime::fromSecsSinceEpoch(integer(row, column));
}

std::optional<QString> optionalText(const SqlRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

std::optional<qint64> optionalInteger(const SqlRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

std::optional<double> optionalReal(const SqlRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

Config Config::fromRow(const SqlRow &row)
{
    return {text(row, QStringLiteral("key")), text(row, QStringLiteral("value")),
            dateTime(row, QStringLiteral("updated_at"))};
}

QString Config::toString() const
{
    return QStringLiteral("Config(key: %1, value: %2, updatedAt: %3)").arg(key, value, timeText(updatedAt));
}

OrderConfig OrderConfig::fromRow(const SqlRow &row)
{
    return {text(row, QStringLiteral("name")), text(row, QStringLiteral("value")),
            dateTime(row, QStringLiteral("updated_at"))};
}

QString OrderConfig::toString() const
{
    return QStringLiteral("OrderConfig(name: %1, value: %2, updatedAt: %3)").arg(name, value, timeText(updatedAt));
}

Symbol Symbol::fromRow(const SqlRow &row)
{
    Symbol s;
    s.id = integer(row, QStringLiteral("id"));
    s.platform = text(row, QStringLiteral("platform"));
    s.type = text(row, QStringLiteral("type"));
    s.mode = text(row, QStringLiteral("mode"));
    s.symbol = text(row, QStringLiteral("symbol"));
    s.prefix = optionalText(row, QStringLiteral("prefix"));
    s.suffix = optionalText(row, QStringLiteral("suffix"));
    s.baseAsset = optionalText(row, QStringLiteral("base_asset"));
    s.quoteAsset = optionalText(row, QStringLiteral("quote_asset"));
    s.pricePlace = optionalInteger(row, QStringLiteral("price_place"));
    s.minTrade = optionalReal(row, QStringLiteral("min_trade"));
    s.maxTrade = optionalReal(row, QStringLiteral("max_trade"));
    s.minLever = optionalReal(row, QStringLiteral("min_lever"));
    s.maxLever = optionalReal(row, QStringLiteral("max_lever"));
    s.extra = optionalText(row, QStringLiteral("extra"));
    return s;
}

Log Log::fromRow(const SqlRow &row)
{
    return {integer(row, QStringLiteral("id")), text(row, QStringLiteral("type")),
            optionalInteger(row, QStringLiteral("status_code")), text(row, QStringLiteral("message")),
            dateTime(row, QStringLiteral("create_at"))};
}

ApiAccount ApiAccount::fromRow(const SqlRow &row)
{
    ApiAccount a;
    a.id = integer(row, QStringLiteral("id"));
    a.platform = text(row, QStringLiteral("platform"));
    a.name = text(row, QStringLiteral("name"));
    a.status = integer(row, QStringLiteral("status"));
    a.isDefault = integer(row, QStringLiteral("is_default"));
    a.lastCheckedAt = text(row, QStringLiteral("last_checked_at"));
    a.message = text(row, QStringLiteral("message"));
    a.apiKey = text(row, QStringLiteral("api_key"));
    a.apiSecret = text(row, QStringLiteral("api_secret"));
    a.apiPassphrase = text(row, QStringLiteral("api_passphrase"));
    a.apiKeyCipher = text(row, QStringLiteral("api_key_cipher"));
    a.apiKeyNonce = text(row, QStringLiteral("api_key_nonce"));
    a.apiKeyMac = text(row, QStringLiteral("api_key_mac"));
    a.apiSecretCipher = text(row, QStringLiteral("api_secret_cipher"));
    a.apiSecretNonce = text(row, QStringLiteral("api_secret_nonce"));
    a.apiSecretMac = text(row, QStringLiteral("api_secret_mac"));
    a.apiPassphraseCipher = text(row, QStringLiteral("api_passphrase_cipher"));
    a.apiPassphraseNonce = text(row, QStringLiteral("api_passphrase_nonce"));
    a.apiPassphraseMac = text(row, QStringLiteral("api_passphrase_mac"));
    a.createdAt = dateTime(row, QStringLiteral("created_at"));
    a.updatedAt = dateTime(row, QStringLiteral("updated_at"));
    return a;
}

QString ApiAccount::toString() const
{
    const QStringList parts{
        QStringLiteral("id: %1").arg(id),
        QStringLiteral("platform: ") + platform,
        QStringLiteral("name: ") + name,
        QStringLiteral("status: %1").arg(status),
        QStringLiteral("isDefault: %1").arg(isDefault),
        QStringLiteral("lastCheckedAt: ") + lastCheckedAt,
        QStringLiteral("message: ") + message,
        QStringLiteral("apiKey: ") + kMask,
        QStringLiteral("apiSecret: ") + kMask,
        QStringLiteral("apiPassphrase: ") + kMask,
        QStringLiteral("apiKeyCipher: ") + kMask,
        QStringLiteral("apiKeyNonce: ") + kMask,
        QStringLiteral("apiKeyMac: ") + kMask,
        QStringLiteral("apiSecretCipher: ") + kMask,
        QStringLiteral("apiSecretNonce: ") + kMask,
        QStringLiteral("apiSecretMac: ") + kMask,
        QStringLiteral("apiPassphraseCipher: ") + kMask,
        QStringLiteral("apiPassphraseNonce: ") + kMask,
        QStringLiteral("apiPassphraseMac: ") + kMask,
        QStringLiteral("createdAt: ") + timeText(createdAt),
        QStringLiteral("updatedAt: ") + timeText(updatedAt),
    };
    return QStringLiteral("ApiAccount(") + parts.join(QStringLiteral(", ")) + u')';
}
