#pragma once

#include <QString>

// Texts the built-in templates store in English (parameter labels and
// descriptions, chart labels, table titles), shown in the current language.
// A text is translated only while it is exactly the template's own, so a text
// the user typed shows as typed, and files keep the English one.
namespace BlueprintTemplateTexts {

// The text in the current language when it is a built-in template's text
// (a "template_text_" key of the English table), else the text unchanged.
QString shown(const QString &stored);

} // namespace BlueprintTemplateTexts
