#include "core/trading/futures_quantity_validation.h"
#include "tests/core/trading/trading_test_support.h"

#include <cmath>

namespace {

using Kind = FuturesQuantityValidationErrorKind;

FuturesQuantityCheckInput input(const char *platform, double quantity, const QVariant &extra, double price = 0,
                                OrderTypeKind type = OrderTypeKind::limit,
                                OrderQuantityUnit unit = OrderQuantityUnit::base)
{
    FuturesQuantityCheckInput in;
    in.platform = QString::fromLatin1(platform);
    in.baseAsset = QStringLiteral("BTC");
    in.quoteAsset = QStringLiteral("USDT");
    in.quantity = quantity;
    in.referencePrice = price;
    in.orderType = type;
    in.quantityUnit = unit;
    in.symbolMeta = row({{"symbol", "BTCUSDT"}, {"extra", extra}});
    return in;
}

FuturesQuantityCheckInput withRow(FuturesQuantityCheckInput in, const QVariantMap &fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        in.symbolMeta.insert(it.key(), it.value());
    return in;
}

class FuturesQuantityValidationTest : public OrderServiceFixture {};

TEST_F(FuturesQuantityValidationTest, OneTableOverTheExchanges)
{
    const QVariantMap binance = row({{"LOT_SIZE", row({{"stepSize", "0.001"}, {"minQty", "0.001"}})},
                                     {"MARKET_LOT_SIZE", row({{"stepSize", "0.01"}, {"minQty", "0.01"}})}});
    struct Case {
        const char *name;
        FuturesQuantityCheckInput in;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {"zero quantity is valid", input("BINANCE", 0, binance), std::nullopt},
        {"binance limit on the grid", input("binance", 0.003, binance), std::nullopt},
        {"binance limit exactly on a float-unfriendly grid",
         input("BINANCE", 0.3, row({{"LOT_SIZE", row({{"stepSize", 0.1}})}})), std::nullopt},
        {"binance market uses the market lot", input("BINANCE", 0.003, binance, 0, OrderTypeKind::market),
         Kind::quantityPrecisionInvalid},
        {"binance below minimum",
         input("BINANCE", 0.005, row({{"LOT_SIZE", row({{"stepSize", "0.001"}, {"minQty", "0.01"}})}})),
         Kind::quantityBelowMinBase},
        {"quote without price", input("BINANCE", 100, binance, 0, OrderTypeKind::limit, OrderQuantityUnit::quote),
         Kind::quantityPrecisionInvalid},
        {"bybit linear",
         input("BYBIT", 0.0005, row({{"lotSizeFilter", row({{"qtyStep", "0.001"}, {"minOrderQty", "0.001"}})}})),
         Kind::quantityPrecisionInvalid},
        {"bitget size multiplier",
         input("BITGET", 0.02, QStringLiteral("{\"sizeMultiplier\":\"0.01\",\"minTradeNum\":\"0.05\"}")),
         Kind::quantityBelowMinBase},
        {"okx below one contract", input("OKX", 0.005, row({{"ctVal", "0.01"}, {"lotSz", "1"}, {"minSz", "1"}})),
         Kind::okxMinContract},
        {"okx whole contracts", input("OKX", 0.02, row({{"ctVal", "0.01"}, {"lotSz", "1"}, {"minSz", "1"}})),
         std::nullopt},
        {"htx without contract size", input("HTX", 1, row({})), Kind::contractSizeUnavailable},
        {"htx half a contract", input("HTX", 0.0005, row({{"contract_size", 0.001}})), Kind::lessThanOneContractApprox},
        {"htx one contract", input("HTX", 0.001, row({{"contract_size", 0.001}})), std::nullopt},
        {"htx coin-margined: 0.02 BTC at 65000 is 13 contracts of 100 USD",
         withRow(input("HTX", 0.02, row({{"contract_size", 100}}), 65000), {{"mode", "COIN"}}), std::nullopt},
        {"htx coin-margined: 65 USD is less than one contract",
         withRow(input("HTX", 0.001, row({{"contract_size", 100}}), 65000), {{"symbol", "BTCUSD"}}),
         Kind::lessThanOneContractApprox},
        {"htx coin-margined: 100 USD at 45913.7 is 0.9999999999999999, one contract on the grid",
         withRow(input("HTX", 100 / 45913.7, row({{"contract_size", 100}}), 45913.7), {{"mode", "COIN"}}),
         std::nullopt},
        {"htx coin-margined: just under one contract",
         withRow(input("HTX", 0.999999995 / 650, row({{"contract_size", 100}}), 65000), {{"mode", "COIN"}}),
         Kind::cannotFormValidContracts},
        {"malformed extra", input("BINANCE", 0.003, QStringLiteral("{not json")), std::nullopt},
        {"an exchange without rules of its own: the lot step",
         input("OTHER", 0.0005, row({{"qtyStep", "0.001"}, {"LOT_SIZE", row({{"minQty", "0.002"}})}})),
         Kind::quantityPrecisionInvalid},
        {"an exchange without rules of its own: the lot minimum",
         input("OTHER", 0.0015, row({{"qtyStep", "0.001"}, {"LOT_SIZE", row({{"minQty", "0.002"}})}})),
         Kind::quantityBelowMinBase},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validateFuturesOrderQuantity(c.in).errorKind, c.kind) << c.name;
}

TEST_F(FuturesQuantityValidationTest, MessagesCarryTheNumbers)
{
    const FuturesQuantityValidationResult htx = validateFuturesOrderQuantity(
        input("HTX", 0.0005, row({{"contract_size", 0.001}})));
    ASSERT_TRUE(htx.approxContracts);
    EXPECT_NEAR(*htx.approxContracts, 0.5, 1e-9);
    EXPECT_EQ(OrderService::futuresQuantityValidationMessage(htx, QStringLiteral("BTC")),
              "Order quantity is too small: approximately 0.5 contracts, less than 1 contract");

    FuturesQuantityCheckInput okx = input("OKX", 0.005, row({{"ctVal", "0.01"}, {"ctValCcy", "btc"}, {"minSz", "1"}}));
    const FuturesQuantityValidationResult okxResult = validateFuturesOrderQuantity(okx);
    EXPECT_EQ(okxResult.minContracts, 1.0);
    EXPECT_EQ(okxResult.minContractBase, 0.01);
    EXPECT_EQ(okxResult.asset, "BTC");

    // An inverse Bybit symbol counts contracts (here USD) from the base quantity and price.
    FuturesQuantityCheckInput inverse = input("BYBIT", 0.0001,
                                              row({{"lotSizeFilter", row({{"qtyStep", "1"}, {"minOrderQty", "10"}})}}),
                                              50000);
    inverse.symbolMeta.insert(QStringLiteral("symbol"), QStringLiteral("BTCUSD"));
    EXPECT_EQ(validateFuturesOrderQuantity(inverse).errorKind, Kind::quantityBelowMinBase);
}

} // namespace
