// Bybit's trade-line modifier in the shared conformance suite.
#include "exchanges/bybit/modify/bybit_trade_line_modifier.h"
#include "tests/exchanges/common/trade_line_modifier_conformance_suite.h"

namespace {

struct BybitModifier {
    using Modifier = BybitTradeLineModifier;
    static QString platform() { return QStringLiteral("ByBit"); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Bybit, TradeLineModifierConformanceTest, BybitModifier);
