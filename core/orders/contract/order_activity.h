#pragma once

#include <QString>

// One order operation the trader (or a strategy) asked for and how it ended,
// as the order service reports it once per operation for the runtime log.
struct OrderActivity {
    enum class Kind { placement, cancel, amend };

    Kind kind = Kind::placement;
    bool success = false;
    QString platform;
    QString symbol;
    QString side;          // "buy" or "sell"; empty for a cancel
    double quantity = 0;   // as sent, in the request's unit
    QString quantityAsset; // the asset the quantity counts ("BTC"); empty when unknown
    double price = 0;      // the price an amend moves the order or its take-profit/stop-loss to
    QString reason;        // the refusal, already translated; empty on success
};
