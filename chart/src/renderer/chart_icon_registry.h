#pragma once

#include <QString>

#include <optional>

// The icon glyphs that scene markers may name (Material Icons, sharp
// style), and the icon font they are drawn with. The chart module keeps its
// own registry: it must not link the UI kit.
class ChartIconRegistry {
public:
    // The glyph for a trimmed name such as "flag_sharp"; none for an empty or
    // unknown name.
    static std::optional<QString> glyph(const QString &name);
    // The icon font's family, loading the installed Material Icons font file
    // once when the font database does not know it yet.
    static QString fontFamily();
    // Every name the registry knows, in the order the scene format lists them.
    static const QStringList &names();
};
