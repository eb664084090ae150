#include "strategy/templates/blueprint_template_texts.h"

#include "core/i18n/translation_fallback.h"

#include <QHash>

namespace {

void addKeysByText(QHash<QString, QString> &byText, const TranslationTable &table, QLatin1String prefix)
{
    for (const QString &key : table.keys) {
        if (key.startsWith(prefix))
            byText.insert(table.texts.value(key), key);
    }
}

// Stored text -> its key, read once: the templates' texts are English, the
// catalog's Chinese.
const QHash<QString, QString> &keysByStoredText()
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> byText;
        addKeysByText(byText, Translation::localeUsEn(), QLatin1String("template_text_"));
        addKeysByText(byText, Translation::localeZhCn(), QLatin1String("catalog_text_"));
        return byText;
    }();
    return keys;
}

} // namespace

namespace BlueprintTemplateTexts {

QString shown(const QString &stored)
{
    const auto found = keysByStoredText().constFind(stored);
    if (found == keysByStoredText().constEnd())
        return stored;
    return i18nOr(found.value(), stored);
}

} // namespace BlueprintTemplateTexts
