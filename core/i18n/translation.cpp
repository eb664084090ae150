#include "core/i18n/translation.h"

#include "framework/debug_printer.h"

#include <QFile>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QVarLengthArray>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

struct LocaleState {
    QHash<QString, const TranslationTable *> store;
    std::optional<QString> current;
    // The current locale's table id in canonical form, worked out when the
    // locale is set rather than on every lookup.
    QString currentTableId;
    QString fallback = QStringLiteral("en_US");
    QMap<int, std::function<void()>> listeners;
    int nextListenerId = 1;
    // The shipped tables registered but not read yet: each is read when a
    // locale of its language is set.
    QSet<QString> pendingShipped;
};

LocaleState &state()
{
    static LocaleState s;
    return s;
}

std::atomic<quint64> g_revision{1};

void changed()
{
    g_revision.fetch_add(1, std::memory_order_relaxed);
}

const TranslationTable &loadResource(const QString &path)
{
    // Tables are built once and live for the whole process.
    auto *table = new TranslationTable;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        *table = Translation::parseTable(file.readAll());
    else
        debugPrint(QStringLiteral("[Translation] missing table ") + path);
    return *table;
}

// Language and country in canonical form (outdated codes map to current ones).
QPair<QString, QString> splitLocale(const QString &localeId)
{
    const qsizetype sep = localeId.indexOf(u'_');
    QString language = sep < 0 ? localeId : localeId.left(sep);
    QString country = sep < 0 ? QString() : localeId.mid(sep + 1);
    static const QHash<QString, QString> outdatedLanguages = {{QStringLiteral("iw"), QStringLiteral("he")},
                                                              {QStringLiteral("in"), QStringLiteral("id")},
                                                              {QStringLiteral("ji"), QStringLiteral("yi")},
                                                              {QStringLiteral("jw"), QStringLiteral("jv")},
                                                              {QStringLiteral("mo"), QStringLiteral("ro")},
                                                              {QStringLiteral("tl"), QStringLiteral("fil")}};
    static const QHash<QString, QString> outdatedCountries = {{QStringLiteral("BU"), QStringLiteral("MM")},
                                                              {QStringLiteral("DD"), QStringLiteral("DE")},
                                                              {QStringLiteral("FX"), QStringLiteral("FR")},
                                                              {QStringLiteral("TP"), QStringLiteral("TL")},
                                                              {QStringLiteral("YD"), QStringLiteral("YE")},
                                                              {QStringLiteral("ZR"), QStringLiteral("CD")}};
    language = outdatedLanguages.value(language, language);
    country = outdatedCountries.value(country, country);
    return {language, country};
}

QString tableIdOf(const QString &localeId)
{
    const auto [language, country] = splitLocale(localeId);
    return language + u'_' + country;
}

void setCurrent(LocaleState &s, const std::optional<QString> &localeId)
{
    s.current = localeId;
    s.currentTableId = localeId ? tableIdOf(*localeId) : QString();
    changed();
}

std::optional<QString> lookup(const QString &tableId, const QString &key)
{
    const auto &store = state().store;
    if (const TranslationTable *table = store.value(tableId)) {
        auto it = table->texts.constFind(key);
        if (it != table->texts.constEnd())
            return it.value();
    }
    return std::nullopt;
}

} // namespace

const TranslationTable &Translation::localeUsEn()
{
    static const TranslationTable &table = loadResource(QStringLiteral(":/common/i18n/en_US.json"));
    return table;
}

const TranslationTable &Translation::localeZhCn()
{
    static const TranslationTable &table = loadResource(QStringLiteral(":/common/i18n/zh_CN.json"));
    return table;
}

namespace {

using ShippedTable = const TranslationTable &(*)();

const QHash<QString, ShippedTable> &shippedTables()
{
    static const QHash<QString, ShippedTable> tables{{QStringLiteral("en_US"), &Translation::localeUsEn},
                                                     {QStringLiteral("zh_CN"), &Translation::localeZhCn}};
    return tables;
}

// Reads and adds the pending shipped tables of the locale's language.
void addShippedTablesFor(const QString &localeId)
{
    const QString language = splitLocale(localeId).first;
    const QSet<QString> pending = state().pendingShipped;
    for (const QString &id : pending)
        if (splitLocale(id).first == language)
            Translation::addTable(id, &shippedTables().value(id)());
}

} // namespace

QHash<QString, const TranslationTable *> Translation::keys()
{
    return {{QStringLiteral("en_US"), &localeUsEn()}, {QStringLiteral("zh_CN"), &localeZhCn()}};
}

void Translation::ensureRegistered()
{
    // Only the tables of the fallback and the current language are read at
    // start; the other language's follows when the trader switches to it.
    auto &s = state();
    for (auto it = shippedTables().begin(); it != shippedTables().end(); ++it)
        s.pendingShipped.insert(it.key());
    setFallbackLocale(QStringLiteral("en_US"));
    if (!s.current)
        setCurrent(s, QStringLiteral("en_US"));
    addShippedTablesFor(*s.current);
}

void Translation::addTable(const QString &localeId, const TranslationTable *table)
{
    state().pendingShipped.remove(localeId);
    state().store.insert(localeId, table);
    changed();
}

void Translation::setCurrentLocale(const std::optional<QString> &localeId)
{
    auto &s = state();
    if (s.current == localeId)
        return;
    if (localeId)
        addShippedTablesFor(*localeId);
    setCurrent(s, localeId);
    const auto listeners = s.listeners;
    for (const auto &listener : listeners)
        listener();
}

std::optional<QString> Translation::currentLocale()
{
    return state().current;
}

void Translation::setFallbackLocale(const QString &localeId)
{
    addShippedTablesFor(localeId);
    state().fallback = localeId;
    changed();
}

quint64 Translation::revision()
{
    return g_revision.load(std::memory_order_relaxed);
}

QString Translation::text(const QString &key)
{
    const auto &s = state();
    if (!s.current)
        return key;
    if (auto found = lookup(s.currentTableId, key))
        return *found;
    const QString language = splitLocale(*s.current).first;
    for (auto it = s.store.constBegin(); it != s.store.constEnd(); ++it) {
        if (splitLocale(it.key()).first == language) {
            auto found = it.value()->texts.constFind(key);
            if (found != it.value()->texts.constEnd())
                return found.value();
        }
    }
    const auto [fallbackLanguage, fallbackCountry] = splitLocale(s.fallback);
    if (auto found = lookup(fallbackLanguage + u'_' + fallbackCountry, key))
        return *found;
    if (auto found = lookup(fallbackLanguage, key))
        return *found;
    return key;
}

QString Translation::text(const QString &key, const TranslationParams &params)
{
    QString result = text(key);
    // Each placeholder made on the stack: a status line is formatted many times a second.
    QVarLengthArray<QChar, 32> placeholder;
    for (const auto &[name, value] : params) {
        placeholder.resize(1 + name.size());
        placeholder[0] = u'@';
        std::copy(name.cbegin(), name.cend(), placeholder.begin() + 1);
        result.replace(placeholder.constData(), placeholder.size(), value.constData(), value.size());
    }
    return result;
}

TranslationTable Translation::parseTable(const QByteArray &json)
{
    // The tables are read at every start: one pass over the flat object, in
    // file order; a repeated key keeps its last text and its first place.
    TranslationTable table;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json.constData(), size_t(json.size())).get(object) != simdjson::SUCCESS)
        return table;
    table.keys.reserve(qsizetype(object.size()));
    table.texts.reserve(qsizetype(object.size()));
    for (const simdjson::dom::key_value_pair field : object) {
        const QString key = QString::fromUtf8(field.key.data(), qsizetype(field.key.size()));
        std::string_view text;
        QString value;
        if (field.value.get_string().get(text) == simdjson::SUCCESS)
            value = QString::fromUtf8(text.data(), qsizetype(text.size()));
        const qsizetype known = table.texts.size();
        table.texts.insert(key, value);
        if (table.texts.size() != known)
            table.keys.append(key);
    }
    return table;
}

int Translation::addLocaleListener(std::function<void()> listener)
{
    auto &s = state();
    const int id = s.nextListenerId++;
    s.listeners.insert(id, std::move(listener));
    return id;
}

void Translation::removeLocaleListener(int id)
{
    state().listeners.remove(id);
}
