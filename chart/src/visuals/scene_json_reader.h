#pragma once

#include "chart/src/visuals/lumtra_visual_anchor.h"
#include "chart/src/visuals/lumtra_visual_bar_style.h"
#include "chart/src/visuals/lumtra_visual_enums.h"
#include "chart/src/visuals/lumtra_visual_pane_target.h"

#include <QRgb>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

// A scene document that cannot be converted: a list or map key holding
// another kind of value, or a number that cannot be an integer.
class SceneJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lenient readers of the JSON-like values of a strategy's scene document
// (maps, lists, numbers, texts, booleans, null). Scalars never fail: a value
// of the wrong kind gives the default. Scene documents come from strategies,
// downloaded ones included, so lists and texts are capped and every number
// conversion is checked.
class SceneJsonReader {
public:
    // Entries of one list beyond this are ignored.
    static constexpr qsizetype kMaxListEntries = 100'000;
    // Texts are cut to this many UTF-16 code units.
    static constexpr qsizetype kMaxTextLength = 4'096;
    // Caps of the pixel sizes a scene may ask for.
    static constexpr double kMaxLineWidth = 16;
    static constexpr double kMaxShapeSize = 96;
    static constexpr double kMaxPixelOffset = 2'000;

    static bool isMissing(const QVariant &value);
    // The entries of a list key that are maps; missing gives none; any other
    // value throws.
    static QList<QVariantMap> mapList(const QVariant &value, const char *key);
    // A map; missing gives the empty map; any other value throws.
    static QVariantMap map(const QVariant &value, const char *key);
    static std::optional<QVariantMap> asMap(const QVariant &value);

    // Integers unchanged, reals truncated toward zero, whole-number texts
    // (decimal or 0x hexadecimal); a real that is not finite or does not fit
    // 64 bits throws.
    static qint64 integer(const QVariant &value, qint64 fallback);
    // Like integer(), but only for numbers: anything else gives none.
    static std::optional<qint64> numericInteger(const QVariant &value);
    static double real(const QVariant &value, double fallback);
    // A size in pixels, clamped to [0, max] (a huge pen or font would make a
    // frame take seconds); a value that is not a number gives the fallback.
    static double pixelSize(const QVariant &value, double fallback, double max);
    // A pixel offset, clamped to [-max, max]; not a number gives the fallback.
    static double pixelOffset(const QVariant &value, double fallback, double max);
    static bool flag(const QVariant &value, bool fallback);
    static QString text(const QVariant &value, const QString &fallback = QString());
    static std::optional<QString> optionalText(const QVariant &value);
    static std::optional<QRgb> color(const QVariant &value);
    static QRgb color(const QVariant &value, QRgb fallback) { return color(value).value_or(fallback); }

    static LumtraVisualAnchor anchor(const QVariant &value);
    // The same from the anchor map's "value", "snap" and "type" fields.
    static LumtraVisualAnchor anchor(const QVariant &value, const QVariant &snap, const QVariant &type);
    static LumtraVisualBarStyle barStyle(const QVariant &value);
    static LumtraVisualPaneTarget pane(const QVariant &value);
    static LumtraVisualRenderLayer renderLayer(const QVariant &value);
    static LumtraVisualAnchorSnap snap(const QVariant &value);
    static LumtraVisualStrokeStyle strokeStyle(const QVariant &value);
    static LumtraVisualTextAlign textAlign(const QVariant &value);
    static LumtraVisualBarColorMode barColorMode(const QVariant &value);
    static LumtraVisualPlotStyle plotStyle(const QVariant &value);
    static LumtraVisualTablePlacement placement(const QVariant &value);
    // The shape and, for one of the icon names, the icon name.
    static std::pair<LumtraVisualTextShape, std::optional<QString>> shape(const QVariant &value);

    // A whole number written as text: optional sign, decimal digits or 0x
    // and hexadecimal digits.
    static std::optional<qint64> parseWholeNumber(const QString &text);
};
