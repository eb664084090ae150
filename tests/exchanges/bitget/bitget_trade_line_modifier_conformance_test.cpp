// Bitget's trade-line modifier in the shared conformance suite.
#include "exchanges/bitget/modify/bitget_trade_line_modifier.h"
#include "tests/exchanges/common/trade_line_modifier_conformance_suite.h"

namespace {

struct BitgetModifier {
    using Modifier = BitgetTradeLineModifier;
    static QString platform() { return QStringLiteral("Bitget"); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Bitget, TradeLineModifierConformanceTest, BitgetModifier);
