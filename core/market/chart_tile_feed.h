#pragma once

#include "chart/src/core/kline_entity.h"
#include "framework/reactive.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

class LumtraChartController;

// Realtime candles held back from a chart, one per bar open time (the
// latest wins), handed over oldest first.
class OpenTimeKlineBuffer {
public:
    void put(const KLineEntity &kline) { m_klines.insert_or_assign(kline.timestamp, kline); }
    bool isEmpty() const { return m_klines.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(m_klines.size()); }
    void clear() { m_klines.clear(); }
    // The candles sorted by open time; the buffer is empty afterwards.
    KLineList take();

private:
    std::map<qint64, KLineEntity> m_klines;
};

// The side of a home chart tile that the market streams write
// (WebSocketStreamService): the stream it shows, its candles, last price and
// loading flag, the chart it repaints, and the history-load token with the
// realtime candles parked while a load runs and those a throttle held back.
// The tile itself (ChartWindowModel) adds everything else.
class ChartTileFeed {
public:
    ChartTileFeed(QString symbol, QString interval, QString type, std::optional<QString> mode);
    virtual ~ChartTileFeed();
    ChartTileFeed(const ChartTileFeed &) = delete;
    ChartTileFeed &operator=(const ChartTileFeed &) = delete;

    QString symbol;   // "BTCUSDT"
    QString interval; // "15m"
    QString type;     // "Spot" or "Futures"
    std::optional<QString> mode;

    RxList<KLineEntity> klines;
    Rx<double> lastPrice{0.0};
    Rx<bool> isLoading{false};
    // A minimised tile takes its candles less often.
    Rx<bool> isMinimized{false};
    const std::shared_ptr<LumtraChartController> chartController;

    // History loads: begin, fetch, check the token, assign the candles, mark.
    int beginKlineHistoryLoad();
    // False (and nothing changes) for a token other than the latest.
    bool markKlineHistoryLoaded(int token);
    bool isKlineHistoryLoaded() const { return m_klineHistoryLoaded; }
    // Parks a realtime candle while the history loads (one per open time).
    void parkRealtimeKline(const KLineEntity &kline) { m_pendingRealtimeKlines.put(kline); }
    KLineList takePendingRealtimeKlines() { return m_pendingRealtimeKlines.take(); }
    // Realtime candles a throttled flush held back for the tile's next turn.
    OpenTimeKlineBuffer &deferredRealtimeKlines() { return m_deferredRealtimeKlines; }

    // The key of a tile without a home page: type, symbol, interval and mode
    // joined with "_".
    QString fallbackKey() const;

protected:
    // Drops the parked and held-back candles (a disposed tile).
    void dropRealtimeKlines();

private:
    bool m_klineHistoryLoaded = false;
    int m_klineHistoryLoadToken = 0;
    OpenTimeKlineBuffer m_pendingRealtimeKlines;
    OpenTimeKlineBuffer m_deferredRealtimeKlines;
};

using ChartTileFeedPtr = std::shared_ptr<ChartTileFeed>;
