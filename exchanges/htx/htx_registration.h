#pragma once

// HTX joins the system here: app/register_exchanges.cpp calls these
// explicitly (a static self-registration would be dropped by the linker).
namespace htx {

// What the order core uses of HTX without naming it: the order adapters
// (and, where HTX differs, its order policy and trade-line modifier).
// Process-wide; a second call replaces the first.
void registerOrderParts();

// Puts HtxService into the service locator (also as the trade platform of its
// name) and registers the order parts.
void registerExchange();

} // namespace htx
