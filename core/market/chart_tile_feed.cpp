#include "core/market/chart_tile_feed.h"

#include "chart/src/core/lumtra_chart_controller.h"

#include <QStringList>

KLineList OpenTimeKlineBuffer::take()
{
    KLineList list;
    list.reserve(size());
    for (const auto &[openTime, kline] : m_klines)
        list.append(kline);
    m_klines.clear();
    return list;
}

ChartTileFeed::ChartTileFeed(QString symbol, QString interval, QString type, std::optional<QString> mode)
    : symbol(std::move(symbol)),
      interval(std::move(interval)),
      type(std::move(type)),
      mode(std::move(mode)),
      chartController(std::make_shared<LumtraChartController>())
{
}

ChartTileFeed::~ChartTileFeed() = default;

int ChartTileFeed::beginKlineHistoryLoad()
{
    ++m_klineHistoryLoadToken;
    m_klineHistoryLoaded = false;
    m_pendingRealtimeKlines.clear();
    return m_klineHistoryLoadToken;
}

bool ChartTileFeed::markKlineHistoryLoaded(int token)
{
    if (token != m_klineHistoryLoadToken)
        return false;
    m_klineHistoryLoaded = true;
    return true;
}

void ChartTileFeed::dropRealtimeKlines()
{
    m_pendingRealtimeKlines.clear();
    m_deferredRealtimeKlines.clear();
}

QString ChartTileFeed::fallbackKey() const
{
    return QStringList{type, symbol, interval, mode.value_or(QString())}.join(QLatin1Char('_'));
}
