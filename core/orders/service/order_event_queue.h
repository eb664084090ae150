#pragma once

#include "core/orders/contract/order_runtime_event.h"
#include "framework/reactive.h"

#include <QList>
#include <QObject>

#include <memory>

// The order service's runtime events: queued as they happen and delivered to
// listeners after the emitting code has returned, in order, on the event
// loop of the thread that made the queue; nothing is delivered after close().
class OrderEventQueue {
public:
    OrderEventQueue() : m_context(std::make_unique<QObject>()) {}

    const Broadcast<OrderServiceRuntimeEvent> &stream() const { return m_stream; }
    void post(OrderServiceRuntimeEvent event);
    // Drops what waits and refuses what comes.
    void close();
    bool closed() const { return m_closed; }

private:
    void flush();

    Broadcast<OrderServiceRuntimeEvent> m_stream;
    std::unique_ptr<QObject> m_context; // delivers queued events on its thread's loop
    QList<OrderServiceRuntimeEvent> m_pending;
    bool m_closed = false;
};
