// Binance's trade-line modifier in the shared conformance suite.
#include "exchanges/binance/modify/binance_trade_line_modifier.h"
#include "tests/exchanges/common/trade_line_modifier_conformance_suite.h"

namespace {

struct BinanceModifier {
    using Modifier = BinanceTradeLineModifier;
    static QString platform() { return QStringLiteral("Binance"); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Binance, TradeLineModifierConformanceTest, BinanceModifier);
