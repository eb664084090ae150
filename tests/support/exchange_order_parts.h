#pragma once

namespace testing_support {

// Registers every exchange's order parts (adapters, order policy, trade-line
// modifier), market parts (the footer's probe) and account parts (the
// account policy) as the start-up does, without the exchange services: the
// test mains call it once, so the core behaves per exchange as in the
// product.
void registerExchangeParts();

} // namespace testing_support
