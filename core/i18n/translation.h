#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One translation table: key to text, keys in file order.
struct TranslationTable {
    QStringList keys;
    QHash<QString, QString> texts;
};

// Ordered parameters of a text: each "@name" is replaced by its value.
using TranslationParams = QList<QPair<QString, QString>>;

// The locale system: a store of tables by locale id ("en_US", "zh_CN"),
// the current locale and the fallback. Lookups fall back from the exact
// locale to its language, then to the fallback locale, then to the key.
class Translation {
public:
    static const TranslationTable &localeUsEn();
    static const TranslationTable &localeZhCn();

    // Locale id -> table; a new outer map each call, the shared tables inside.
    static QHash<QString, const TranslationTable *> keys();

    // Adds both tables to the store, sets en_US as fallback and keeps the
    // current locale (en_US when none is set).
    static void ensureRegistered();

    static void addTable(const QString &localeId, const TranslationTable *table);
    static void setCurrentLocale(const std::optional<QString> &localeId);
    static std::optional<QString> currentLocale();
    static void setFallbackLocale(const QString &localeId);

    static QString text(const QString &key);
    static QString text(const QString &key, const TranslationParams &params);
    // Changes whenever a table is added or the current or fallback locale is
    // set, so a text looked up earlier may be reused while it stays the same.
    static quint64 revision();

    // Reads a flat JSON object of key to text, keeping the file's key order.
    static TranslationTable parseTable(const QByteArray &json);

    // Observers of language changes (the UI rebuilds its texts).
    static int addLocaleListener(std::function<void()> listener);
    static void removeLocaleListener(int id);
};

inline QString i18n(const QString &key)
{
    return Translation::text(key);
}

inline QString i18n(const QString &key, const TranslationParams &params)
{
    return Translation::text(key, params);
}
