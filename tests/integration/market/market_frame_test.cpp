#include "core/format/general_utils.h"
#include "core/market/frames/market_frame.h"
#include "core/market/frames/market_frame_fields.h"
#include "core/net/gzip_codec.h"
#include "exchanges/htx/market/htx_market_frame_reader.h"
#include "exchanges/okx/market/okx_market_frame_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>

namespace {

using namespace market_fields;

// The value under "v" of {"v": <json>}.
class FieldReader {
public:
    explicit FieldReader(const QByteArray &json) : m_frame(MarketFrame::fromText("{\"v\":" + json + "}")) {}
    Value value() const
    {
        if (!m_frame.isValid())
            return std::nullopt;
        return field(*asObject(m_frame.document()->root()), "v");
    }

private:
    MarketFrame m_frame;
};

TEST(MarketFrameTest, LenientNumbersAndIntegers)
{
    struct Case {
        const char *json;
        std::optional<double> number;
        std::optional<qint64> integer;
    };
    const Case table[] = {
        {"12", 12, 12},
        {"-3", -3, -3},
        {"1.5", 1.5, std::nullopt},
        {"\"1.5\"", 1.5, std::nullopt},
        {"\" 42 \"", 42, 42},
        {"\"+7\"", 7, 7},
        {"\"1e3\"", 1000, std::nullopt},
        {"\"1700000000123\"", 1700000000123.0, 1700000000123},
        {"\"abc\"", std::nullopt, std::nullopt},
        {"\"\"", std::nullopt, std::nullopt},
        {"\"nan\"", std::nullopt, std::nullopt},
        {"\"inf\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
        {"18446744073709551615", 18446744073709551615.0, std::nullopt},
        {"\"99999999999999999999\"", 1e20, std::nullopt},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.json);
        const FieldReader reader(c.json);
        EXPECT_EQ(number(reader.value()), c.number);
        EXPECT_EQ(integer(reader.value()), c.integer);
    }
}

// Decimal texts read as std::from_chars reads them, bit for bit, on both
// sides of the limits of the short way for plain decimals.
TEST(MarketFrameTest, DecimalTextsReadExactlyAsTheStandardParser)
{
    const char *const texts[] = {
        "0.0010",
        "0.0020",
        "1234567.89",
        "98765432.1",
        "0.1",
        "0.3",
        "-0.0",
        "-12.5",
        "100",
        "1.",
        ".5",
        "0.000000000000000000001",
        "0.0000000000000000000001",
        "9007199254740993",
        "9007199254740992.5",
        "123456789012345678",
        "1234567890123456789",
        "12345678901234567890",
        "2.2250738585072014e-308",
        "0.30000000000000004",
        "4.35",
        "1e22",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        const std::string_view view(text);
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), expected);
        ASSERT_EQ(error, std::errc());
        ASSERT_EQ(end, view.data() + view.size());
        const FieldReader reader("\"" + QByteArray(text) + "\"");
        const std::optional<double> read = number(reader.value());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(std::bit_cast<quint64>(*read), std::bit_cast<quint64>(expected));
    }
}

TEST(MarketFrameTest, TextsOfValues)
{
    EXPECT_EQ(text(FieldReader("\"a b\"").value()), QStringLiteral("a b"));
    EXPECT_EQ(text(FieldReader("15").value()), QStringLiteral("15"));
    EXPECT_EQ(text(FieldReader("false").value()), QStringLiteral("false"));
    EXPECT_EQ(text(FieldReader("null").value()), QString());
    EXPECT_EQ(text(FieldReader("{}").value()), QString());
}

// Several keys found in one walk of a map read as each key's own lookup
// does: keys of one length and first letter told apart, the first entry of a
// key counting (null or not), absent keys and nulls none.
TEST(MarketFrameTest, FieldsOfOneWalkAsLookedUpOneByOne)
{
    struct Case {
        const char *json;
        std::array<const char *, 3> texts; // of "ts", "tx", "t"; nullptr: none
    };
    const Case table[] = {
        {R"({"t":1,"ts":2,"tx":3})", {"2", "3", "1"}},
        {R"({"tx":3,"ts":2})", {"2", "3", nullptr}},
        {R"({"tx":3,"tx":4,"ts":2,"ts":5})", {"2", "3", nullptr}},
        {R"({"ts":null,"ts":2,"tx":"a"})", {nullptr, "a", nullptr}},
        {R"({"tz":1,"tt":2,"t":null,"t":3})", {nullptr, nullptr, nullptr}},
        {R"({"t":{"ts":1},"x":[],"tx":true})", {nullptr, "true", ""}},
        {R"({})", {nullptr, nullptr, nullptr}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.json);
        const MarketFrame frame = MarketFrame::fromText(QByteArray(c.json));
        ASSERT_TRUE(frame.isValid());
        const Object object = *asObject(frame.document()->root());
        const std::array<Value, 3> found = fields<3>(object, {"ts", "tx", "t"});
        const std::array<std::string_view, 3> keys = {"ts", "tx", "t"};
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(keys[i]);
            ASSERT_EQ(found[i].has_value(), c.texts[i] != nullptr);
            ASSERT_EQ(field(object, keys[i]).has_value(), c.texts[i] != nullptr);
            if (c.texts[i])
                EXPECT_EQ(text(found[i]), QString::fromUtf8(c.texts[i]));
        }
    }
    // Ten keys, each met in the reverse order of the list.
    const MarketFrame frame = MarketFrame::fromText(
        R"({"j":9,"i":8,"h":7,"g":6,"f":5,"e":4,"d":3,"c":2,"bb":1,"b":0})");
    ASSERT_TRUE(frame.isValid());
    const auto ten = fields<10>(*asObject(frame.document()->root()),
                                {"b", "bb", "c", "d", "e", "f", "g", "h", "i", "j"});
    for (size_t i = 0; i < ten.size(); ++i)
        EXPECT_EQ(integer(ten[i]), qint64(i));
}

// Integers beyond 64 bits read as their text wherever a value stands, and a
// frame stays invalid where no value may stand, whichever way it is parsed.
TEST(MarketFrameTest, IntegersBeyond64BitsWhereTheyStand)
{
    struct Case {
        const char *json;
        std::optional<QString> v; // the text of "v"; nullopt: the frame is invalid
    };
    const Case table[] = {
        {R"({"v":137005445109359286410323766})", QStringLiteral("137005445109359286410323766")},
        {R"({"v": -137005445109359286410323766 })", QStringLiteral("-137005445109359286410323766")},
        {R"({"v":123456789012345678901})", QStringLiteral("123456789012345678901")},
        {R"({"v":99999999999999999999})", QStringLiteral("99999999999999999999")},
        {R"({"v":12345678901234567890})", QStringLiteral("12345678901234567890")},
        {R"({"v":"id 137005445109359286410323766"})", QStringLiteral("id 137005445109359286410323766")},
        {R"({"v":"\"137005445109359286410323766"})", QStringLiteral("\"137005445109359286410323766")},
        {R"({"a":[1,137005445109359286410323766],"v":2})", QStringLiteral("2")},
        {R"({"a":[137005445109359286410323766],"v":3})", QStringLiteral("3")},
        {R"({137005445109359286410323766:1,"v":1})", std::nullopt},
        {R"({"a":1,137005445109359286410323766:1,"v":1})", std::nullopt},
        {R"({12345678901234567890:1,"v":137005445109359286410323766})", std::nullopt},
        {R"({"v":137005445109359286410323766 1})", std::nullopt},
        {R"({"v":137005445109359286410323766)", std::nullopt},
        {R"({"v":1370054451093592864103237-66})", QStringLiteral("1370054451093592864103237-66")},
        // Digits in a string after a colon, a bracket or a comma stay in it,
        // also beside an integer that is quoted.
        {R"({"v":"a:137005445109359286410323766"})", QStringLiteral("a:137005445109359286410323766")},
        {R"({"v":"[137005445109359286410323766","w":137005445109359286410323766})",
         QStringLiteral("[137005445109359286410323766")},
        {R"({"w":137005445109359286410323766,"v":"x, 137005445109359286410323766"})",
         QStringLiteral("x, 137005445109359286410323766")},
        {R"({"v":"\":137005445109359286410323766"})", QStringLiteral("\":137005445109359286410323766")},
        {R"({"a":[1, 12345678901234567890],"v":4})", QStringLiteral("4")},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.json);
        const MarketFrame frame = MarketFrame::fromText(QByteArray(c.json));
        ASSERT_EQ(frame.isValid(), c.v.has_value());
        if (c.v)
            EXPECT_EQ(text(field(*asObject(frame.document()->root()), "v")), *c.v);
    }
}

// The hot path's symbol normalising must agree with the shared helper.
TEST(MarketFrameTest, SymbolNormalisingMatchesTheSharedHelper)
{
    for (const char *symbol : {"BTCUSDT", " btc-usdt-swap ", "BTC-USD-SWAP", "eth-usdt", "X-swap", "-SWAP", "a-b-c", "",
                               "  ", "btc_usdt", "BTC-SWAP-USDT", "straße-usdt"}) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(normalizeSymbol(QString::fromUtf8(symbol)),
                  GeneralUtils::normalizeSymbolPair(QString::fromUtf8(symbol)));
    }
}

// The readers' case-blind search must find what Qt's finds, texts past ASCII
// included (U+017F, the long s, folds to "s").
TEST(MarketFrameTest, CaseBlindSearchAgreesWithQt)
{
    for (const char *text : {"ETHUSDT", "ethusdt", "btc-UsDt-swap", "USD", "", "usdtx", "xusdt", "ETHUS",
                             "eth\u017Fusdt", "ETHU\u017FDT", "stra\u00DFe-usdt", "BTC-USDC-SWAP", "btc-usd-240329"}) {
        const QString qtext = QString::fromUtf8(text);
        for (const char *part : {"usdt", "-usdt-", "-usdc-", "-usd-", "x"}) {
            SCOPED_TRACE(std::string(text) + " / " + part);
            const bool qt = qtext.contains(QLatin1StringView(part), Qt::CaseInsensitive);
            EXPECT_EQ(containsIgnoringCase(QStringView(qtext), part), qt);
            if (qtext.toLatin1() == QByteArray(text)) // the byte search holds for ASCII
                EXPECT_EQ(containsIgnoringCase(std::string_view(text), part), qt);
        }
    }
}

TEST(MarketFrameTest, ContractModesAndHtxChannels)
{
    EXPECT_EQ(okxMarketMode(QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("swap")), QStringLiteral("USDT"));
    EXPECT_EQ(okxMarketMode(QStringLiteral("BTC-USDT"), QStringLiteral(" spot ")), QString());
    EXPECT_EQ(okxMarketMode(QStringLiteral("btc-usdc-swap"), QString()), QStringLiteral("USDC"));
    EXPECT_EQ(okxMarketMode(QStringLiteral("BTC-USD-240329"), QString()), QStringLiteral("COIN"));
    EXPECT_EQ(htxMarketMode(QStringLiteral("btcusdt")), QString());
    EXPECT_EQ(htxMarketMode(QStringLiteral("BTC-USDT")), QStringLiteral("USDT"));
    EXPECT_EQ(htxMarketMode(QStringLiteral("BTC-USD")), QStringLiteral("COIN"));
    EXPECT_EQ(futuresMode(true, QStringLiteral("ethusdt")), QStringLiteral("USDT"));
    EXPECT_EQ(futuresMode(false, QStringLiteral("ETHUSDT")), std::nullopt);

    EXPECT_EQ(htxChannelSymbol(QStringLiteral("market.btcusdt.detail")), QStringLiteral("btcusdt"));
    EXPECT_EQ(htxChannelSymbol(QStringLiteral(" market.BTC-USDT.trade.detail ")), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(htxChannelSymbol(QStringLiteral("market.btcusdt.kline.1min")), QStringLiteral("btcusdt"));
    EXPECT_EQ(htxChannelSymbol(QStringLiteral("market..detail")), QString());
    EXPECT_EQ(htxChannelSymbol(QStringLiteral("trade.btcusdt.detail")), QString());
}

TEST(MarketFrameTest, DecodingOfEveryFrameForm)
{
    const QByteArray json = R"({"a":1})";
    QVariantList byteValues;
    for (const char c : GzipCodec::compress(json))
        byteValues.append(static_cast<unsigned char>(c));
    const QVariant forms[] = {
        QString::fromUtf8(json), json, GzipCodec::compress(json), byteValues, QVariantMap{{QStringLiteral("a"), 1}},
    };
    for (const QVariant &form : forms) {
        SCOPED_TRACE(form.typeName());
        const MarketFrame frame = MarketFrame::decode(form);
        ASSERT_TRUE(frame.isValid());
        EXPECT_EQ(integer(field(*asObject(frame.document()->root()), "a")), 1);
    }
    EXPECT_FALSE(MarketFrame::decode(QStringLiteral("{")).isValid());
    EXPECT_FALSE(MarketFrame::decode(QByteArray("\xc3\x28", 2)).isValid()); // not UTF-8
    EXPECT_FALSE(MarketFrame::decode(QVariant()).isValid());
}

// Decoded frames stay valid while later frames are decoded.
TEST(MarketFrameTest, FramesAreIndependent)
{
    std::vector<MarketFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(MarketFrame::fromText(QByteArray("{\"i\":") + QByteArray::number(i) + "}"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(integer(field(*asObject(frames[i].document()->root()), "i")), i);
}

} // namespace
