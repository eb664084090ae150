#pragma once

#include "common/services/order/trade_line_modify_paths.h"

// HTX's take-profit/stop-loss modification paths.
class HtxTradeLineModify {
public:
    HtxTradeLineModify() = delete;

    // The HTX routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change);
};
