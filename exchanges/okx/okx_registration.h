#pragma once

// OKX joins the system here: app/register_exchanges.cpp calls these
// explicitly (a static self-registration would be dropped by the linker).
namespace okx {

// What the order core uses of OKX without naming it: the order adapters
// (and, where OKX differs, its order policy and trade-line modifier).
// Process-wide; a second call replaces the first.
void registerOrderParts();

// What the market side of the system uses of OKX without naming it: the
// footer's round-trip probe, the reader of its market frames and its market-stream dialect. Process-wide;
// a second call replaces the first.
void registerMarketParts();

// How the account side of the system keeps an OKX account's stream and
// checks its keys. Process-wide; a second call replaces the first.
void registerAccountParts();

// Puts OkxService into the service locator (also as the trade platform of its
// name) and registers the order, market and account parts.
void registerExchange();

} // namespace okx
