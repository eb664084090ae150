#include "core/accounts/account_balances.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString firstText(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = row.value(QString::fromLatin1(key)).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

std::optional<double> firstNumber(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const std::optional<double> number = AccountBalances::parseNumeric(row.value(QString::fromLatin1(key))))
            return number;
    return std::nullopt;
}

QVariantMap balanceRow(const QString &asset, double amount)
{
    return {{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amount}};
}

bool byAsset(const QVariantMap &a, const QVariantMap &b)
{
    return a.value(QStringLiteral("asset")).toString() < b.value(QStringLiteral("asset")).toString();
}

} // namespace

namespace AccountBalances {

QVariantList asList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QVariantMap)
        return {value};
    return {};
}

std::optional<double> parseNumeric(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble();
    default:
        break;
    }
    static const QRegularExpression number(QStringLiteral(R"([+-]?\d*\.?\d+)"));
    const QRegularExpressionMatch match = number.match(value.toString().trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toDouble();
}

QList<QVariantMap> normalize(const QVariant &value)
{
    QList<QVariantMap> rows;
    for (const QVariant &item : asList(value)) {
        const QVariantMap row = item.toMap();
        const QString asset = firstText(row, {"asset", "symbol", "currency"}).toUpper();
        if (!asset.isEmpty())
            rows << balanceRow(asset, firstNumber(row, {"amount", "balance", "total"}).value_or(0.0));
    }
    std::stable_sort(rows.begin(), rows.end(), byAsset);
    return rows;
}

QList<QVariantMap> merge(const QVariant &stored, const QList<QVariantMap> &incoming)
{
    QMap<QString, double> amounts; // sorted by asset
    auto put = [&amounts](const QVariantMap &row) {
        const QString asset = row.value(QStringLiteral("asset")).toString().trimmed().toUpper();
        if (!asset.isEmpty())
            amounts.insert(asset, firstNumber(row, {"amount", "balance"}).value_or(0.0));
    };
    for (const QVariant &item : asList(stored))
        put(item.toMap());
    for (const QVariantMap &row : incoming)
        put(row);
    QList<QVariantMap> merged;
    for (auto it = amounts.begin(); it != amounts.end(); ++it)
        merged << balanceRow(it.key(), it.value());
    return merged;
}

bool equals(const QVariant &stored, const QList<QVariantMap> &list)
{
    auto json = [](const QList<QVariantMap> &rows) {
        QVariantList items;
        for (const QVariantMap &row : rows)
            items << row;
        return QJsonDocument(QJsonArray::fromVariantList(items)).toJson(QJsonDocument::Compact);
    };
    return json(normalize(stored)) == json(list);
}

} // namespace AccountBalances
