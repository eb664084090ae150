#include "chart/src/visuals/scene_json_reader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

// Documents may arrive as Qt JSON values inside variants; read them as the
// equivalent plain variants.
QVariant plainValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QJsonValue:
        return value.toJsonValue().toVariant();
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    case QMetaType::QJsonArray:
        return value.toJsonArray().toVariantList();
    default:
        return value;
    }
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

qint64 integerOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            throw SceneJsonError("integer out of range");
        return qint64(unsignedValue);
    }
    return value.toLongLong();
}

qint64 truncatedReal(double real)
{
    if (!std::isfinite(real))
        throw SceneJsonError("number is not finite where an integer is read");
    const double truncated = std::trunc(real);
    if (truncated < -kTwoPow63 || truncated >= kTwoPow63)
        throw SceneJsonError("number out of the integer range");
    return qint64(truncated);
}

QString capped(QString text)
{
    if (text.size() > SceneJsonReader::kMaxTextLength)
        text.truncate(SceneJsonReader::kMaxTextLength);
    return text;
}

// The text form of any value; lists and maps have none.
QString textForm(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (SceneJsonReader::isMissing(value))
        return QString();
    if (isText(value))
        return capped(value.toString());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(value) || isReal(value))
        return value.toString();
    return QString();
}

QString lowerTrimmed(const QVariant &value)
{
    return textForm(value).trimmed().toLower();
}

bool isHexDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

bool isDecimalDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

const QSet<QString> &iconNames()
{
    static const QSet<QString> names = {
        QStringLiteral("close_sharp"),
        QStringLiteral("add_sharp"),
        QStringLiteral("flag_sharp"),
        QStringLiteral("arrow_drop_down_sharp"),
        QStringLiteral("arrow_drop_up_sharp"),
        QStringLiteral("arrow_left_sharp"),
        QStringLiteral("arrow_right_sharp"),
        QStringLiteral("circle_sharp"),
        QStringLiteral("square_sharp"),
        QStringLiteral("favorite_sharp"),
        QStringLiteral("grade_sharp"),
        QStringLiteral("thumb_up_off_alt_sharp"),
        QStringLiteral("alarm_sharp"),
        QStringLiteral("south_sharp"),
        QStringLiteral("north_sharp"),
        QStringLiteral("notifications_active_sharp"),
        QStringLiteral("sentiment_very_satisfied_sharp"),
        QStringLiteral("workspace_premium_sharp"),
        QStringLiteral("sentiment_dissatisfied_sharp"),
        QStringLiteral("chat_bubble_sharp"),
        QStringLiteral("place_sharp"),
        QStringLiteral("upload_sharp"),
        QStringLiteral("upgrade_sharp"),
        QStringLiteral("straight_sharp"),
        QStringLiteral("download_sharp"),
        QStringLiteral("vertical_align_bottom_sharp"),
        QStringLiteral("vertical_align_top_sharp"),
        QStringLiteral("label_sharp"),
    };
    return names;
}

} // namespace

bool SceneJsonReader::isMissing(const QVariant &input)
{
    const QVariant value = plainValue(input);
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

std::optional<QVariantMap> SceneJsonReader::asMap(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

QList<QVariantMap> SceneJsonReader::mapList(const QVariant &input, const char *key)
{
    const QVariant value = plainValue(input);
    if (isMissing(value))
        return {};
    if (value.typeId() == QMetaType::QStringList)
        return {}; // texts only: no map entries
    if (value.typeId() != QMetaType::QVariantList)
        throw SceneJsonError(std::string("\"") + key + "\" is not a list");
    const QVariantList entries = value.toList();
    QList<QVariantMap> maps;
    const qsizetype count = std::min(entries.size(), kMaxListEntries);
    for (qsizetype i = 0; i < count; ++i) {
        if (auto entry = asMap(entries.at(i)))
            maps.append(std::move(*entry));
    }
    return maps;
}

QVariantMap SceneJsonReader::map(const QVariant &value, const char *key)
{
    if (isMissing(value))
        return {};
    if (auto result = asMap(value))
        return *result;
    throw SceneJsonError(std::string("\"") + key + "\" is not a map");
}

std::optional<qint64> SceneJsonReader::parseWholeNumber(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.mid(1);
    }
    bool ok = false;
    qulonglong magnitude = 0;
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        digits = digits.mid(2);
        if (!isHexDigits(digits))
            return std::nullopt;
        magnitude = digits.toULongLong(&ok, 16);
    } else {
        if (!isDecimalDigits(digits))
            return std::nullopt;
        magnitude = digits.toULongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    const qulonglong limit = qulonglong(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > limit + 1)
            return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > limit)
        return std::nullopt;
    return qint64(magnitude);
}

qint64 SceneJsonReader::integer(const QVariant &input, qint64 fallback)
{
    const QVariant value = plainValue(input);
    if (auto number = numericInteger(value))
        return *number;
    if (isText(value))
        return parseWholeNumber(value.toString().trimmed()).value_or(fallback);
    return fallback;
}

std::optional<qint64> SceneJsonReader::numericInteger(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (isInteger(value))
        return integerOf(value);
    if (isReal(value))
        return truncatedReal(value.toDouble());
    return std::nullopt;
}

double SceneJsonReader::real(const QVariant &input, double fallback)
{
    const QVariant value = plainValue(input);
    if (isReal(value))
        return value.toDouble();
    if (isInteger(value))
        return value.typeId() == QMetaType::ULongLong ? double(value.toULongLong()) : double(value.toLongLong());
    if (isText(value)) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

double SceneJsonReader::pixelSize(const QVariant &value, double fallback, double max)
{
    const double size = real(value, fallback);
    return std::isnan(size) ? fallback : std::clamp(size, 0.0, max);
}

double SceneJsonReader::pixelOffset(const QVariant &value, double fallback, double max)
{
    const double offset = real(value, fallback);
    return std::isnan(offset) ? fallback : std::clamp(offset, -max, max);
}

bool SceneJsonReader::flag(const QVariant &input, bool fallback)
{
    const QVariant value = plainValue(input);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isInteger(value))
        return value.toULongLong() != 0 || value.toLongLong() != 0;
    if (isReal(value))
        return value.toDouble() != 0;
    if (isText(value)) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return fallback;
}

QString SceneJsonReader::text(const QVariant &value, const QString &fallback)
{
    if (isMissing(value))
        return fallback;
    return textForm(value);
}

std::optional<QString> SceneJsonReader::optionalText(const QVariant &value)
{
    if (isMissing(value))
        return std::nullopt;
    QString result = textForm(value).trimmed();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QRgb> SceneJsonReader::color(const QVariant &value)
{
    QString text = textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    text = text.toUpper();
    if (text.startsWith(QLatin1String("0X")))
        text.remove(0, 2);
    if (text.startsWith(u'#'))
        text.remove(0, 1);
    if (text.size() == 6)
        text.prepend(QLatin1String("FF"));
    if (text.size() != 8 || !isHexDigits(text))
        return std::nullopt;
    bool ok = false;
    const uint argb = text.toUInt(&ok, 16);
    return ok ? std::optional<QRgb>(argb) : std::nullopt;
}

LumtraVisualAnchor SceneJsonReader::anchor(const QVariant &value)
{
    const QVariantMap fields = map(value, "anchor");
    return anchor(fields.value(QStringLiteral("value")), fields.value(QStringLiteral("snap")),
                  fields.value(QStringLiteral("type")));
}

LumtraVisualAnchor SceneJsonReader::anchor(const QVariant &value, const QVariant &snapValue, const QVariant &type)
{
    const qint64 position = integer(value, 0);
    const LumtraVisualAnchorSnap anchorSnap = snap(snapValue);
    const QString kind = isMissing(type) ? QStringLiteral("time") : lowerTrimmed(type);
    if (kind == QLatin1String("index"))
        return {position, std::nullopt, anchorSnap};
    return {std::nullopt, position, anchorSnap};
}

LumtraVisualBarStyle SceneJsonReader::barStyle(const QVariant &value)
{
    const QVariantMap fields = map(value, "style");
    LumtraVisualBarStyle style;
    style.colorMode = barColorMode(fields.value(QStringLiteral("colorMode")));
    style.bodyColor = color(fields.value(QStringLiteral("bodyColor")));
    style.wickColor = color(fields.value(QStringLiteral("wickColor")));
    style.borderColor = color(fields.value(QStringLiteral("borderColor")));
    style.upColor = color(fields.value(QStringLiteral("upColor")));
    style.downColor = color(fields.value(QStringLiteral("downColor")));
    return style;
}

LumtraVisualPaneTarget SceneJsonReader::pane(const QVariant &value)
{
    const QString text = isMissing(value) ? QStringLiteral("main") : lowerTrimmed(value);
    if (text == QLatin1String("chart"))
        return {LumtraVisualPaneKind::chart, std::nullopt};
    if (text == QLatin1String("volume"))
        return {LumtraVisualPaneKind::volume, std::nullopt};
    if (text.startsWith(QLatin1String("indicator:"))) {
        const QString index = text.mid(text.lastIndexOf(u':') + 1).trimmed();
        return LumtraVisualPaneTarget::indicator(parseWholeNumber(index).value_or(0));
    }
    return LumtraVisualPaneTarget::mainPane();
}

LumtraVisualRenderLayer SceneJsonReader::renderLayer(const QVariant &value)
{
    const QString text = lowerTrimmed(value);
    if (text == QLatin1String("background"))
        return LumtraVisualRenderLayer::background;
    if (text == QLatin1String("underlay"))
        return LumtraVisualRenderLayer::underlay;
    if (text == QLatin1String("annotation"))
        return LumtraVisualRenderLayer::annotation;
    return LumtraVisualRenderLayer::overlay;
}

LumtraVisualAnchorSnap SceneJsonReader::snap(const QVariant &value)
{
    const QString text = lowerTrimmed(value);
    if (text == QLatin1String("left"))
        return LumtraVisualAnchorSnap::left;
    if (text == QLatin1String("right"))
        return LumtraVisualAnchorSnap::right;
    if (text == QLatin1String("exact"))
        return LumtraVisualAnchorSnap::exact;
    return LumtraVisualAnchorSnap::nearest;
}

LumtraVisualStrokeStyle SceneJsonReader::strokeStyle(const QVariant &value)
{
    const QString text = lowerTrimmed(value);
    if (text == QLatin1String("dashed"))
        return LumtraVisualStrokeStyle::dashed;
    if (text == QLatin1String("dotted"))
        return LumtraVisualStrokeStyle::dotted;
    return LumtraVisualStrokeStyle::solid;
}

LumtraVisualTextAlign SceneJsonReader::textAlign(const QVariant &value)
{
    const QString text = lowerTrimmed(value);
    if (text == QLatin1String("center"))
        return LumtraVisualTextAlign::center;
    if (text == QLatin1String("end"))
        return LumtraVisualTextAlign::end;
    return LumtraVisualTextAlign::start;
}

LumtraVisualBarColorMode SceneJsonReader::barColorMode(const QVariant &value)
{
    const QString text = isMissing(value) ? QStringLiteral("single") : lowerTrimmed(value);
    if (text == QLatin1String("trend"))
        return LumtraVisualBarColorMode::trend;
    if (text == QLatin1String("theme"))
        return LumtraVisualBarColorMode::theme;
    return LumtraVisualBarColorMode::single;
}

LumtraVisualPlotStyle SceneJsonReader::plotStyle(const QVariant &value)
{
    static const QHash<QString, LumtraVisualPlotStyle> styles = {
        {QStringLiteral("linebr"), LumtraVisualPlotStyle::lineBreak},
        {QStringLiteral("stepline"), LumtraVisualPlotStyle::stepLine},
        {QStringLiteral("stepLine"), LumtraVisualPlotStyle::stepLine},
        {QStringLiteral("area"), LumtraVisualPlotStyle::area},
        {QStringLiteral("histogram"), LumtraVisualPlotStyle::histogram},
        {QStringLiteral("columns"), LumtraVisualPlotStyle::columns},
        {QStringLiteral("circles"), LumtraVisualPlotStyle::circles},
        {QStringLiteral("cross"), LumtraVisualPlotStyle::cross},
    };
    return styles.value(textForm(value).trimmed(), LumtraVisualPlotStyle::line);
}

LumtraVisualTablePlacement SceneJsonReader::placement(const QVariant &value)
{
    static const QHash<QString, LumtraVisualTablePlacement> placements = {
        {QStringLiteral("topLeft"), LumtraVisualTablePlacement::topLeft},
        {QStringLiteral("bottomLeft"), LumtraVisualTablePlacement::bottomLeft},
        {QStringLiteral("bottomRight"), LumtraVisualTablePlacement::bottomRight},
        {QStringLiteral("paneHeaderStart"), LumtraVisualTablePlacement::paneHeaderStart},
        {QStringLiteral("paneHeaderEnd"), LumtraVisualTablePlacement::paneHeaderEnd},
    };
    return placements.value(textForm(value).trimmed(), LumtraVisualTablePlacement::topRight);
}

std::pair<LumtraVisualTextShape, std::optional<QString>> SceneJsonReader::shape(const QVariant &value)
{
    static const QHash<QString, LumtraVisualTextShape> shapes = {
        {QStringLiteral("circle"), LumtraVisualTextShape::circle},
        {QStringLiteral("square"), LumtraVisualTextShape::square},
        {QStringLiteral("diamond"), LumtraVisualTextShape::diamond},
        {QStringLiteral("triangleUp"), LumtraVisualTextShape::triangleUp},
        {QStringLiteral("triangleDown"), LumtraVisualTextShape::triangleDown},
        {QStringLiteral("arrowUp"), LumtraVisualTextShape::arrowUp},
        {QStringLiteral("arrowDown"), LumtraVisualTextShape::arrowDown},
        {QStringLiteral("labelUp"), LumtraVisualTextShape::labelUp},
        {QStringLiteral("labelDown"), LumtraVisualTextShape::labelDown},
        {QStringLiteral("text"), LumtraVisualTextShape::text},
    };
    const QString text = textForm(value).trimmed();
    const auto found = shapes.constFind(text);
    if (found != shapes.constEnd())
        return {*found, std::nullopt};
    if (iconNames().contains(text))
        return {LumtraVisualTextShape::icon, text};
    return {LumtraVisualTextShape::flag, std::nullopt};
}
