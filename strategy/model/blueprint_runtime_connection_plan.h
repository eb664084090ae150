#pragma once

#include "strategy/model/blueprint_connection.h"

// A connection as the runtime bundle keeps it: the same six fields and JSON
// form as a document connection, under a neutral id.
class BlueprintRuntimeConnectionPlan : public BlueprintConnection {
public:
    using BlueprintConnection::BlueprintConnection;
    explicit BlueprintRuntimeConnectionPlan(const BlueprintConnection &connection) : BlueprintConnection(connection) {}

    BlueprintConnection toConnection() const { return *this; }

    static BlueprintRuntimeConnectionPlan fromJson(const QCborMap &json)
    {
        return BlueprintRuntimeConnectionPlan(BlueprintConnection::fromJson(json));
    }
};
