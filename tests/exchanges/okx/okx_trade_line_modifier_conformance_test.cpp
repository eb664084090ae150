// Okx's trade-line modifier in the shared conformance suite.
#include "exchanges/okx/modify/okx_trade_line_modifier.h"
#include "tests/exchanges/common/trade_line_modifier_conformance_suite.h"

namespace {

struct OkxModifier {
    using Modifier = OkxTradeLineModifier;
    static QString platform() { return QStringLiteral("OKX"); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Okx, TradeLineModifierConformanceTest, OkxModifier);
