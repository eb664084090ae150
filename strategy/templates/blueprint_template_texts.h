#pragma once

#include <QString>

// Texts the built-in templates store in English (parameter labels and
// descriptions, chart labels, table titles) and texts the node catalog
// spells in Chinese (some parameter and port labels and descriptions),
// shown in the current language. A text is translated only while it is
// exactly the template's or the catalog's own, so a text the user typed
// shows as typed, and files and the catalog keep theirs.
namespace BlueprintTemplateTexts {

// The text in the current language when it is a built-in template's text
// (a "template_text_" key of the English table) or a catalog text (a
// "catalog_text_" key of the Chinese table), else the text unchanged.
QString shown(const QString &stored);

} // namespace BlueprintTemplateTexts
