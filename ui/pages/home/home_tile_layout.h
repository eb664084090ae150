#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

// The home board as the trader left it, kept per market mode so a restart
// (or a switch back to the mode) opens the same tiles: which tiles, in their
// strip order, on which interval, where they stood and how large, which were
// minimised, which one was active and how the board arranges them. Stored as
// compact JSON; a stored text that does not read back gives nothing, and a
// tile that does not read back is left out.
struct HomeTileLayout {
    struct Tile {
        QString symbol;
        QString prefix;
        QString suffix;
        QString type; // "Spot" or "Futures"
        std::optional<QString> mode;
        QString interval;
        std::optional<QString> extra;
        QPointF position;
        QSizeF size;
        bool minimized = false;
    };
    QList<Tile> tiles;
    QString activeKey;
    bool columnArrangement = false;
    // Set once the trader moved or resized a tile: the board then keeps the
    // stored places (scaled from the stored board size) instead of arranging.
    bool placedByHand = false;
    QSizeF boardSize;

    // The configs row that holds the layout of a market mode ("Futures", or
    // anything else for spot).
    static QString storageKey(const QString &marketMode);
    QString toJson() const;
    static std::optional<HomeTileLayout> fromJson(const QString &stored);

    // No board holds more tiles than this; more stored ones are left out.
    static constexpr int kMaxTiles = 32;
};
