#pragma once

// Bitget joins the system here: app/register_exchanges.cpp calls these
// explicitly (a static self-registration would be dropped by the linker).
namespace bitget {

// What the order core uses of Bitget without naming it: the order adapters
// (and, where Bitget differs, its order policy and trade-line modifier).
// Process-wide; a second call replaces the first.
void registerOrderParts();

// What the market side of the system uses of Bitget without naming it: the
// footer's round-trip probe, the reader of its market frames and its market-stream dialect. Process-wide;
// a second call replaces the first.
void registerMarketParts();

// How the account side of the system keeps a Bitget account's stream and
// checks its keys. Process-wide; a second call replaces the first.
void registerAccountParts();

// Puts BitGetService into the service locator (also as the trade platform of its
// name) and registers the order, market and account parts.
void registerExchange();

} // namespace bitget
