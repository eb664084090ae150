#include "chart/src/interaction/quick_trade_amount.h"

#include <gtest/gtest.h>

namespace {

TEST(QuickTradeAmountTest, FormatAndParseTables)
{
    const std::pair<double, const char *> formats[] = {
        {0.15, "0.15"},
        {0.1, "0.1"},
        {2, "2"},
        {1234.5, "1,234.5"},
        {1000, "1,000"},
        {0.004, "0.004"},
        {0.00000001, "0.00000001"},
        {0, "0"},
        {0.000000004, "0"},
    };
    for (const auto &[value, text] : formats)
        EXPECT_EQ(QuickTradeAmount::format(value), text) << value;

    EXPECT_EQ(QuickTradeAmount::parse("1,234.5"), 1234.5);
    EXPECT_EQ(QuickTradeAmount::parse("-2"), -2);
    EXPECT_FALSE(QuickTradeAmount::parse("1.2.3"));
    EXPECT_FALSE(QuickTradeAmount::parse("abc"));
    EXPECT_FALSE(QuickTradeAmount::parse("inf"));
}

TEST(QuickTradeAmountTest, TheFieldShowsWhatIsReportedAndDisablesTradingWhileUnparsable)
{
    QuickTradeAmount amount(0.5);
    QList<double> reported;
    amount.onAmountChanged = [&](double value) { reported.append(value); };

    amount.edit("0.0040");
    EXPECT_EQ(amount.text(), "0.0040") << "left as typed";
    EXPECT_TRUE(amount.canTrade());
    amount.edit("0.0040x");
    EXPECT_FALSE(amount.canTrade());
    EXPECT_DOUBLE_EQ(amount.amount(), 0.004) << "an unparsable text changes nothing";
    amount.edit("");
    EXPECT_FALSE(amount.canTrade());
    EXPECT_DOUBLE_EQ(amount.amount(), 0);
    amount.edit("-3");
    EXPECT_DOUBLE_EQ(amount.amount(), 0);
    EXPECT_EQ(reported, (QList<double>{0.004, 0, 0}));

    amount.edit("0.0040");
    reported.clear();
    amount.focusLost();
    EXPECT_EQ(amount.text(), "0.004");
    EXPECT_EQ(reported, (QList<double>{0.004})) << "the normalised value is reported";
    amount.edit("junk");
    amount.focusLost();
    EXPECT_EQ(amount.text(), "0");
    EXPECT_TRUE(amount.canTrade());
    EXPECT_EQ(reported.last(), 0);

    amount.stepDown();
    EXPECT_DOUBLE_EQ(amount.amount(), 0) << "never below zero";
    amount.stepUp();
    EXPECT_EQ(amount.text(), "0.01");

    reported.clear();
    amount.setConfiguredAmount(2, true);
    EXPECT_EQ(amount.text(), "0.01") << "ignored while the user types";
    amount.setConfiguredAmount(2, false);
    EXPECT_EQ(amount.text(), "2");
    EXPECT_TRUE(reported.isEmpty()) << "the screen's own amount is not reported back";
}

TEST(QuickTradeAmountTest, PriceParts)
{
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"65,432.10", "65,432.", "10"},
        {"0.012345", "0.0123", "45"},
        {"123", "123.", "00"},
        {"1.5", "1.", "50"},
        {"--", "--", ""},
    };
    for (const auto &[price, prefix, last] : cases) {
        const QuickTradePriceParts parts = QuickTradePriceParts::split(price);
        EXPECT_EQ(parts.prefix, prefix) << price;
        EXPECT_EQ(parts.lastDigits, last) << price;
    }
}

} // namespace
