#pragma once

#include "chart/src/core/kline_entity.h"

#include <QString>

// One realtime candle of a stream.
struct KlinePayload {
    QString symbol;   // as the frame gave it after the parser's normalising
    QString interval; // application interval code: "1m", "4h", "1d", "1M" (month)
    KLineEntity kline;
};
