#include "strategy/templates/blueprint_template_texts.h"

#include "core/i18n/translation_fallback.h"

#include <QHash>

namespace {

// English text -> its key, read once from the English table.
const QHash<QString, QString> &keysByEnglishText()
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> byText;
        const TranslationTable &english = Translation::localeUsEn();
        for (const QString &key : english.keys) {
            if (key.startsWith(QLatin1String("template_text_")))
                byText.insert(english.texts.value(key), key);
        }
        return byText;
    }();
    return keys;
}

} // namespace

namespace BlueprintTemplateTexts {

QString shown(const QString &stored)
{
    const auto found = keysByEnglishText().constFind(stored);
    if (found == keysByEnglishText().constEnd())
        return stored;
    return i18nOr(found.value(), stored);
}

} // namespace BlueprintTemplateTexts
