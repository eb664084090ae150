#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/market/chart_tile_feed.h"

// The home page's chart tiles as the market streams reach them
// (WebSocketStreamService): the tiles shown, the active one, a tile's key
// and its candle history loaded again. The home bridge (core/shell) is
// registered under this type at start-up; without it the streams reach no
// tile.
class ChartTileBoard {
public:
    virtual ~ChartTileBoard() = default;
    // A copy: tiles added or removed later do not change it.
    virtual QList<ChartTileFeedPtr> tileFeeds() const = 0;
    // Loads the tile's candles again over REST.
    virtual QCoro::Task<> refreshTileFeed(ChartTileFeedPtr tile, bool showLoading, bool preserveDataOnEmpty) = 0;
    // The key a tile's candle throttle is kept by.
    virtual QString tileFeedKey(const ChartTileFeedPtr &tile) const = 0;
    virtual bool isTileFeedActive(const ChartTileFeedPtr &tile) const = 0;
    // "" while no tile is active.
    virtual QString activeChartWindowKey() const = 0;
};
