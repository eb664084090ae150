#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"
#include "common/models/symbol_model.h"

// Market-data streams of the current data source: for now the symbol list
// that formatting reads to choose decimals.
class StreamService : public Service, public Locatable<StreamService> {
public:
    RxList<SymbolModel> symbolList;
};
