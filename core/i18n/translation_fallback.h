#pragma once

#include "core/i18n/translation.h"

// The text of a key, or `fallback` when no table has the key (a name that
// has a translation only for some of its values).
inline QString i18nOr(const QString &key, const QString &fallback)
{
    const QString text = Translation::text(key);
    return text == key ? fallback : text;
}
