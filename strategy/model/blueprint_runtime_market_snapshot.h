#pragma once

#include "strategy/model/blueprint_ordered_map.h"

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Candle counts that "market.get_ohlcv" nodes ask for, by timeframe, each
// count once, in first-seen order.
using BlueprintRuntimeOhlcvRequests = BlueprintOrderedMap<QList<int>>;

// The market data of one tick, built by the trading gateway. Backtest ticks
// use the empty snapshot.
struct BlueprintRuntimeMarketSnapshot {
    // Normalised symbol to its last price (positive prices only).
    QHash<QString, double> lastPrices;
    // OHLCV key to the close series of that key.
    QHash<QString, QList<double>> closes;
    // OHLCV key to {"open", "high", "low", "close", "volume", "time"} lists.
    QHash<QString, QCborMap> ohlcv;
    // The account snapshot ("balance", "position"); empty when there is none.
    QCborMap account;

    // Symbol upper case, "|", interval, "|", limit: "ETHUSDT|1h|200". The
    // interval is lower-cased except a month count ("1M"), which stays apart
    // from the minute ("1m").
    static QString ohlcvKey(const QString &interval, qint64 limit, const QString &symbol);
};
