#pragma once

#include "core/orders/contract/position_tp_sl_operations.h"

// Bybit's position take-profit/stop-loss operations: the one exchange that
// sets both sides of a position in one request.
using BybitPositionTpSlOperations = PositionTpSlOperations;
