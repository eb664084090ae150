#pragma once

#include "framework/reactive.h"
#include "strategy/mounts/blueprint_trade_mount.h"

// The trade mounts of the blueprint runtime, as the tiles and the resource
// tree read them (installed by the mount store).
class BlueprintTradeMountStore {
public:
    virtual ~BlueprintTradeMountStore() = default;
    virtual const RxList<BlueprintTradeMount> &mounts() const = 0;
};
