#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

struct OrderActivity;
struct RuntimeLogEntry;

// Writes every placement, amend, refusal and cancel the order service reports
// into the runtime log, in the language the trader reads at that moment.
class OrderActivityLog : public Service, public Locatable<OrderActivityLog> {
public:
    // Listens to the registered order service; without one it records nothing.
    OrderActivityLog();

    // The log line of one operation ("Order placed: BTCUSDT Buy 0.002 BTC"),
    // kept as its text key and arguments.
    static void describe(RuntimeLogEntry &entry, const OrderActivity &activity);

private:
    Subscription m_activity;
};
