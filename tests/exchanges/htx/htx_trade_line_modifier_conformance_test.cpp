// Htx's trade-line modifier in the shared conformance suite.
#include "exchanges/htx/modify/htx_trade_line_modifier.h"
#include "tests/exchanges/common/trade_line_modifier_conformance_suite.h"

namespace {

struct HtxModifier {
    using Modifier = HtxTradeLineModifier;
    static QString platform() { return QStringLiteral("HTX"); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Htx, TradeLineModifierConformanceTest, HtxModifier);
