#pragma once

namespace testing_support {

// Registers every exchange's order parts (adapters, order policy, trade-line
// modifier) as the start-up does, without the exchange services: the test
// mains call it once, so the order core behaves per exchange as in the product.
void registerExchangeOrderParts();

} // namespace testing_support
