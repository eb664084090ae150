#include "ui/pages/home/home_tile_layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Larger than any screen; a stored place outside it is not a place.
constexpr double kMaxExtent = 20000;

bool isName(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._/-]{0,40}$"));
    return pattern.match(text).hasMatch();
}

bool isInterval(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,3}[smhdwM]$"));
    return pattern.match(text).hasMatch();
}

std::optional<double> coordinate(const QJsonObject &object, const char *name, double lo)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < lo || number > kMaxExtent)
        return std::nullopt;
    return number;
}

std::optional<HomeTileLayout::Tile> readTile(const QJsonObject &object)
{
    HomeTileLayout::Tile tile;
    tile.symbol = object.value(QStringLiteral("symbol")).toString();
    tile.prefix = object.value(QStringLiteral("prefix")).toString();
    tile.suffix = object.value(QStringLiteral("suffix")).toString();
    tile.type = object.value(QStringLiteral("type")).toString();
    tile.interval = object.value(QStringLiteral("interval")).toString();
    if (tile.symbol.isEmpty() || !isName(tile.symbol) || !isName(tile.prefix) || !isName(tile.suffix)
        || (tile.type != QLatin1String("Spot") && tile.type != QLatin1String("Futures")) || !isInterval(tile.interval))
        return std::nullopt;
    if (object.contains(QStringLiteral("mode"))) {
        const QString mode = object.value(QStringLiteral("mode")).toString();
        if (!isName(mode))
            return std::nullopt;
        tile.mode = mode;
    }
    if (object.contains(QStringLiteral("extra"))) {
        const QString extra = object.value(QStringLiteral("extra")).toString();
        if (extra.size() > 200)
            return std::nullopt;
        tile.extra = extra;
    }
    const auto x = coordinate(object, "x", -kMaxExtent);
    const auto y = coordinate(object, "y", -kMaxExtent);
    const auto width = coordinate(object, "width", 0);
    const auto height = coordinate(object, "height", 0);
    if (!x || !y || !width || !height)
        return std::nullopt;
    tile.position = {*x, *y};
    tile.size = {*width, *height};
    tile.minimized = object.value(QStringLiteral("minimized")).toBool();
    return tile;
}

} // namespace

QString HomeTileLayout::storageKey(const QString &marketMode)
{
    return marketMode == QLatin1String("Futures") ? QStringLiteral("homeTiles.Futures")
                                                  : QStringLiteral("homeTiles.Spot");
}

QString HomeTileLayout::toJson() const
{
    QJsonArray list;
    for (const Tile &tile : tiles) {
        QJsonObject object{{QStringLiteral("symbol"), tile.symbol},       {QStringLiteral("prefix"), tile.prefix},
                           {QStringLiteral("suffix"), tile.suffix},       {QStringLiteral("type"), tile.type},
                           {QStringLiteral("interval"), tile.interval},   {QStringLiteral("x"), tile.position.x()},
                           {QStringLiteral("y"), tile.position.y()},      {QStringLiteral("width"), tile.size.width()},
                           {QStringLiteral("height"), tile.size.height()}};
        if (tile.mode)
            object.insert(QStringLiteral("mode"), *tile.mode);
        if (tile.extra)
            object.insert(QStringLiteral("extra"), *tile.extra);
        if (tile.minimized)
            object.insert(QStringLiteral("minimized"), true);
        list.append(object);
    }
    const QJsonObject root{{QStringLiteral("tiles"), list},
                           {QStringLiteral("active"), activeKey},
                           {QStringLiteral("arrange"),
                            columnArrangement ? QStringLiteral("column") : QStringLiteral("grid")},
                           {QStringLiteral("placedByHand"), placedByHand},
                           {QStringLiteral("boardWidth"), boardSize.width()},
                           {QStringLiteral("boardHeight"), boardSize.height()}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::optional<HomeTileLayout> HomeTileLayout::fromJson(const QString &stored)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.value(QStringLiteral("tiles")).isArray())
        return std::nullopt;
    HomeTileLayout layout;
    for (const QJsonValue &item : root.value(QStringLiteral("tiles")).toArray()) {
        if (layout.tiles.size() >= kMaxTiles)
            break;
        if (const auto tile = item.isObject() ? readTile(item.toObject()) : std::nullopt)
            layout.tiles.append(*tile);
    }
    layout.activeKey = root.value(QStringLiteral("active")).toString().left(400);
    layout.columnArrangement = root.value(QStringLiteral("arrange")).toString() == QLatin1String("column");
    const auto width = coordinate(root, "boardWidth", 0);
    const auto height = coordinate(root, "boardHeight", 0);
    // Stored places mean nothing without the board they were measured on.
    layout.placedByHand = root.value(QStringLiteral("placedByHand")).toBool() && width && height && *width > 0
                          && *height > 0;
    if (layout.placedByHand)
        layout.boardSize = {*width, *height};
    return layout;
}
