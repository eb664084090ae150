#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

// Writes every socket connection that came back after a drop into the
// runtime log, named by its host, in the language the trader reads then.
class ConnectionLog : public Service, public Locatable<ConnectionLog> {
public:
    // Listens to the registered socket registry; without one it records nothing.
    ConnectionLog();

private:
    Subscription m_reconnects;
};
