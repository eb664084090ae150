#pragma once

#include "app/global.h"

#include <vector>

// The start-up rows of the exchanges, in their fixed order: each calls its
// exchange's registerExchange. The one place that names every exchange.
std::vector<StartupPut> exchangeStartupRows();
