// Every value of the heavier indicators over fixed candles, pinned to the last
// bit: a digest of each series' entries (presence and the double's bits)
// against the one recorded when the series were computed window by window.
// A faster computation must give these same bits.
#include "chart/src/core/chart_candles.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/cci_indicator_renderer.h"
#include "chart/src/indicators/donchian_indicator_renderer.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/kdj_indicator_renderer.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/mfi_indicator_renderer.h"
#include "chart/src/indicators/obv_indicator_renderer.h"
#include "chart/src/indicators/rsi_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"
#include "chart/src/indicators/wma_indicator_renderer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// FNV-1a over the bytes of what is fed in.
class Digest {
public:
    void add(quint64 word)
    {
        for (int byte = 0; byte < 8; ++byte) {
            m_hash ^= (word >> (8 * byte)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    void add(double value) { add(std::bit_cast<quint64>(value)); }
    void add(const IndicatorSeries &series)
    {
        add(quint64(series.size()));
        for (const std::optional<double> &entry : series) {
            add(quint64(entry.has_value()));
            if (entry)
                add(*entry);
        }
    }
    quint64 value() const { return m_hash; }

private:
    quint64 m_hash = 0xCBF29CE484222325ull;
};

// A seeded random walk of hourly candles with what recorded series have:
// missing hours, price gaps between a close and the next open, flat
// stretches (one price, no volume, then a little) and bars without volume.
KLineList recordedShape(qsizetype count)
{
    quint64 state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    KLineList bars;
    double price = 250;
    qint64 time = 1'700'000'000'000;
    for (qsizetype i = 0; i < count; ++i) {
        time += (i % 300 == 299 ? 7 : 1) * 3'600'000;
        const qsizetype inStretch = i % 700;
        if (i > 0 && inStretch >= 400 && inStretch < 460) {
            bars.append({price, price, price, price, inStretch < 430 ? 0.0 : 5.0, time});
            continue;
        }
        double open = price;
        if (i % 250 == 249)
            open = std::round(price * (next() < 0.5 ? 0.96 : 1.04) * 100) / 100;
        const double close = std::round(open * (1 + (next() - 0.5) * 0.02) * 100) / 100;
        const double high = std::max(open, close) * (1 + next() * 0.004);
        const double low = std::min(open, close) * (1 - next() * 0.004);
        const double volume = i % 97 == 13 ? 0.0 : std::round((20 + next() * 900) * 1000) / 1000;
        bars.append({open, high, low, close, volume, time});
        price = close;
    }
    return bars;
}

// The same walk with prices that are not numbers in a few bars.
KLineList withNotANumber(qsizetype count)
{
    KLineList bars = recordedShape(count);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    bars[150].high = nan;
    bars[151].low = -nan;
    bars[151].close = nan;
    bars[260].low = nan;
    return bars;
}

// The same walk with prices of zero, both +0 and -0, in a few bars.
KLineList withZeros(qsizetype count)
{
    KLineList bars = recordedShape(count);
    for (qsizetype i = 100; i < 120; ++i)
        bars[i].low = i % 3 == 0 ? -0.0 : 0.0;
    for (qsizetype i = 120; i < 130; ++i) {
        const double zero = i % 2 == 0 ? -0.0 : 0.0;
        bars[i] = {zero, i % 4 == 1 ? 0.0 : zero, zero, zero, bars[i].volume, bars[i].timestamp};
    }
    for (qsizetype i = 200; i < 210; ++i)
        bars[i].high = -bars[i].high * 0; // -0 highs above a negative low
    for (qsizetype i = 200; i < 210; ++i)
        bars[i].low = -1;
    return bars;
}

const KLineList &shaped()
{
    static const KLineList bars = recordedShape(3000);
    return bars;
}

const KLineList &notANumber()
{
    static const KLineList bars = withNotANumber(400);
    return bars;
}

const KLineList &zeros()
{
    static const KLineList bars = withZeros(300);
    return bars;
}

// Whole: one computation over the whole list. Live: the chart's shared list
// grown to the same bars by appends and a last-bar tick, each recomputing
// only the tail.
enum class Path { whole, live };

void computeOver(CachedIndicatorRenderer &renderer, const KLineList &bars, Path path)
{
    if (path == Path::whole) {
        renderer.markDirty();
        renderer.updateData(bars);
        return;
    }
    const qsizetype grown = 40;
    const auto candles = std::make_shared<ChartCandles>(bars.first(bars.size() - grown));
    renderer.updateCandles(candles);
    for (qsizetype i = bars.size() - grown; i < bars.size(); ++i) {
        KLineEntity opening = bars.at(i);
        opening.close = opening.open;
        candles->append(opening);
        renderer.updateCandles(candles);
        candles->replaceLast(bars.at(i));
        renderer.updateCandles(candles);
    }
}

quint64 digestOf(std::initializer_list<const IndicatorSeries *> lines)
{
    Digest digest;
    for (const IndicatorSeries *series : lines)
        digest.add(*series);
    return digest.value();
}

quint64 boll(const KLineList &bars, int period, double multiplier, Path path)
{
    BollRenderer renderer;
    renderer.period = period;
    renderer.stdMultiplier = multiplier;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.bands().lower, &renderer.bands().middle, &renderer.bands().upper});
}

quint64 donchian(const KLineList &bars, int period, Path path)
{
    DonChianRenderer renderer;
    renderer.period = period;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.bands().lower, &renderer.bands().middle, &renderer.bands().upper});
}

quint64 macd(const KLineList &bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source, Path path)
{
    MACDRenderer renderer;
    renderer.shortPeriod = shortPeriod;
    renderer.longPeriod = longPeriod;
    renderer.signalPeriod = signalPeriod;
    renderer.inputSource = source;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.series().dif, &renderer.series().dea, &renderer.series().macd});
}

quint64 kdj(const KLineList &bars, int period, int ma1, int ma2, Path path)
{
    KDJRenderer renderer;
    renderer.period = period;
    renderer.ma1 = ma1;
    renderer.ma2 = ma2;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.series().k, &renderer.series().d, &renderer.series().j});
}

quint64 obv(const KLineList &bars, int maPeriod, int emaPeriod, Path path)
{
    OBVRenderer renderer;
    renderer.maPeriod = maPeriod;
    renderer.emaPeriod = emaPeriod;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.series().obv, &renderer.series().ma, &renderer.series().ema});
}

quint64 cci(const KLineList &bars, int period, Path path)
{
    CCIRenderer renderer;
    renderer.period = period;
    computeOver(renderer, bars, path);
    return digestOf({&renderer.values()});
}

// Lines of the given periods and sources, the third one hidden.
template <class Renderer>
quint64 average(const KLineList &bars, const QList<int> &periods, const QList<PriceSource> &sources, Path path)
{
    Renderer renderer;
    renderer.setLines({periods, {}, {true, true, false, true}, sources});
    computeOver(renderer, bars, path);
    Digest digest;
    for (const IndicatorSeries &series : renderer.series())
        digest.add(series);
    return digest.value();
}

template <class Renderer>
quint64 oscillator(const KLineList &bars, const QList<int> &periods, Path path)
{
    Renderer renderer;
    renderer.setLines({periods, {}, {}, {}});
    computeOver(renderer, bars, path);
    Digest digest;
    for (const IndicatorSeries &series : renderer.series())
        digest.add(series);
    return digest.value();
}

quint64 volumeProfile(const KLineList &bars, int rows, qsizetype first, qsizetype count)
{
    VolumeProfileRenderer renderer;
    renderer.rows = rows;
    const auto profile = renderer.buildProfile(candleSpan(bars).subspan(size_t(first), size_t(count)));
    Digest digest;
    if (!profile)
        return digest.value();
    digest.add(quint64(profile->valueAreaLowIndex));
    digest.add(quint64(profile->valueAreaHighIndex));
    digest.add(profile->maxVolume);
    for (const VolumeProfileBin &bin : profile->bins) {
        for (double value : {bin.low, bin.high, bin.volume, bin.upVolume, bin.downVolume})
            digest.add(value);
    }
    return digest.value();
}

quint64 marketProfile(const KLineList &bars, int periodSize, qsizetype first, qsizetype count)
{
    MarketProfileRenderer renderer;
    renderer.periodSize = periodSize;
    const auto profile = renderer.buildProfile(candleSpan(bars).subspan(size_t(first), size_t(count)));
    Digest digest;
    if (!profile)
        return digest.value();
    digest.add(quint64(profile->valueAreaLowIndex));
    digest.add(quint64(profile->valueAreaHighIndex));
    for (const MarketProfileBin &bin : profile->bins) {
        digest.add(bin.low);
        digest.add(bin.high);
        digest.add(quint64(bin.cells.size()));
        for (const auto &cell : bin.cells)
            digest.add(quint64(cell.periodIndex) << 32 | quint64(cell.letter.unicode()) << 1 | quint64(cell.isUp));
    }
    return digest.value();
}

struct SeriesCase {
    const char *name;
    std::function<quint64(Path)> digest;
    quint64 whole;
    quint64 live;
};

struct ProfileCase {
    const char *name;
    std::function<quint64()> digest;
    quint64 expected;
};

TEST(IndicatorGoldenTest, SeriesKeepTheirBitsOverTheWholeListAndLiveTicks)
{
    const KLineList &bars = shaped();
    const KLineList &nan = notANumber();
    const KLineList &zero = zeros();
    const QList<SeriesCase> cases{
        {"BOLL 20 x2", [&](Path path) { return boll(bars, 20, 2, path); }, 0x456F5F57FD75B68Eull,
         0x60297174DBC2ECC0ull},
        {"BOLL 1 x2", [&](Path path) { return boll(bars, 1, 2, path); }, 0x0CE85CB3CD05BA87ull, 0x2A1E52F11E01EB05ull},
        {"BOLL 0 x2.5", [&](Path path) { return boll(bars, 0, 2.5, path); }, 0x66D89B25E831DD04ull,
         0xC5F1044089D51F56ull},
        {"BOLL 90 x1.5", [&](Path path) { return boll(bars, 90, 1.5, path); }, 0x4B94ADBE549DF0E7ull,
         0xFA5CB3EA553A9876ull},
        {"BOLL 20 x2 not a number", [&](Path path) { return boll(nan, 20, 2, path); }, 0x9CAB4B6246EF1904ull,
         0xCBDCAC6F52CF8FF7ull},
        {"DonChian 20", [&](Path path) { return donchian(bars, 20, path); }, 0x80F5A60C26ABA156ull,
         0x80F5A60C26ABA156ull},
        {"DonChian 1", [&](Path path) { return donchian(bars, 1, path); }, 0xB07FF4697C1DFDE4ull,
         0xB07FF4697C1DFDE4ull},
        {"DonChian 0", [&](Path path) { return donchian(bars, 0, path); }, 0xB07FF4697C1DFDE4ull,
         0xB07FF4697C1DFDE4ull},
        {"DonChian 75", [&](Path path) { return donchian(bars, 75, path); }, 0x6EBD278C657EA36Dull,
         0x6EBD278C657EA36Dull},
        {"DonChian 20 not a number", [&](Path path) { return donchian(nan, 20, path); }, 0x44942341AF69FC86ull,
         0x44942341AF69FC86ull},
        {"DonChian 3 not a number", [&](Path path) { return donchian(nan, 3, path); }, 0xA159152884728493ull,
         0xA159152884728493ull},
        {"MACD 12 26 9 close", [&](Path path) { return macd(bars, 12, 26, 9, PriceSource::close, path); },
         0x18CB41BC5D294035ull, 0x18CB41BC5D294035ull},
        {"MACD 1 1 1 close", [&](Path path) { return macd(bars, 1, 1, 1, PriceSource::close, path); },
         0xA5698DD3317CC784ull, 0xA5698DD3317CC784ull},
        {"MACD 0 30 0 high", [&](Path path) { return macd(bars, 0, 30, 0, PriceSource::high, path); },
         0x8159CE8C4B5F1105ull, 0x8159CE8C4B5F1105ull},
        {"MACD 26 12 5 low", [&](Path path) { return macd(bars, 26, 12, 5, PriceSource::low, path); },
         0xA22664CD63DAC6EEull, 0xA22664CD63DAC6EEull},
        {"MACD 12 26 9 not a number", [&](Path path) { return macd(nan, 12, 26, 9, PriceSource::close, path); },
         0x1BA1BB5BAB0540E8ull, 0x1BA1BB5BAB0540E8ull},
        {"KDJ 9 3 3", [&](Path path) { return kdj(bars, 9, 3, 3, path); }, 0x1C72FA5E9876E720ull,
         0x1C72FA5E9876E720ull},
        {"KDJ 1 1 1", [&](Path path) { return kdj(bars, 1, 1, 1, path); }, 0x230D4C718BFC7B30ull,
         0x230D4C718BFC7B30ull},
        {"KDJ 0 0 0", [&](Path path) { return kdj(bars, 0, 0, 0, path); }, 0x230D4C718BFC7B30ull,
         0x230D4C718BFC7B30ull},
        {"KDJ 70 5 2", [&](Path path) { return kdj(bars, 70, 5, 2, path); }, 0x0A2625EB4EB030E5ull,
         0x0A2625EB4EB030E5ull},
        {"KDJ 9 3 3 not a number", [&](Path path) { return kdj(nan, 9, 3, 3, path); }, 0xDCDDE7DE2800799Aull,
         0x653662331CECA9C4ull},
        {"KDJ 3 2 4 not a number", [&](Path path) { return kdj(nan, 3, 2, 4, path); }, 0x37B99A5DAA14EA78ull,
         0x37B99A5DAA14EA78ull},
        {"RSI 6 12 24",
         [&](Path path) {
             return oscillator<RSIRenderer>(bars, {6, 12, 24}, path);
         },
         0x35D5AB237DDE3B47ull, 0x35D5AB237DDE3B47ull},
        {"RSI 1 2 100",
         [&](Path path) {
             return oscillator<RSIRenderer>(bars, {1, 2, 100}, path);
         },
         0x0E889EE252C9EEF8ull, 0x0E889EE252C9EEF8ull},
        {"RSI 14 not a number", [&](Path path) { return oscillator<RSIRenderer>(nan, {14}, path); },
         0x9F8405799CC46DCBull, 0x9F8405799CC46DCBull},
        {"MFI 7 14 21",
         [&](Path path) {
             return oscillator<MFIRenderer>(bars, {7, 14, 21}, path);
         },
         0x118D0D60BD77FC87ull, 0xEBE4E4E2FBA2D6D8ull},
        {"MFI 1 2 80",
         [&](Path path) {
             return oscillator<MFIRenderer>(bars, {1, 2, 80}, path);
         },
         0x49AA9A034C65C102ull, 0xF6C0A3847919E2E9ull},
        {"MFI 14 not a number", [&](Path path) { return oscillator<MFIRenderer>(nan, {14}, path); },
         0xA6E28D38DB63CD28ull, 0xDF96B1085ED25BBBull},
        {"OBV 7 7", [&](Path path) { return obv(bars, 7, 7, path); }, 0x1485A3E0EA28D991ull, 0x1485A3E0EA28D991ull},
        {"OBV 1 1", [&](Path path) { return obv(bars, 1, 1, path); }, 0x4784955A1BBFA901ull, 0x4784955A1BBFA901ull},
        {"OBV 0 0", [&](Path path) { return obv(bars, 0, 0, path); }, 0xFF9AEDADECEC274Aull, 0xFF9AEDADECEC274Aull},
        {"OBV 30 12", [&](Path path) { return obv(bars, 30, 12, path); }, 0x7FB34964ABC2CCD9ull, 0x7FB34964ABC2CCD9ull},
        {"OBV 7 7 not a number", [&](Path path) { return obv(nan, 7, 7, path); }, 0x444F9127918CA85Bull,
         0x444F9127918CA85Bull},
        {"CCI 20", [&](Path path) { return cci(bars, 20, path); }, 0xF8704F19C27DD0E8ull, 0xF8704F19C27DD0E8ull},
        {"CCI 1", [&](Path path) { return cci(bars, 1, path); }, 0x5932F79E4D45E684ull, 0x5932F79E4D45E684ull},
        {"CCI 3", [&](Path path) { return cci(bars, 3, path); }, 0xA681765FF6E37280ull, 0xA681765FF6E37280ull},
        {"CCI 77", [&](Path path) { return cci(bars, 77, path); }, 0xB2BC3BBF1BE419CCull, 0xB2BC3BBF1BE419CCull},
        {"CCI 20 not a number", [&](Path path) { return cci(nan, 20, path); }, 0xB848CFFED54EBC0Full,
         0xB848CFFED54EBC0Full},
        {"CCI 5 zeros", [&](Path path) { return cci(zero, 5, path); }, 0xA35CD739CC5B08A2ull, 0xA35CD739CC5B08A2ull},
        {"MA 5 10 20 30",
         [&](Path path) {
             return average<MARenderer>(bars, {5, 10, 20, 30}, {}, path);
         },
         0x2AA693DA81822FE4ull, 0x2AA693DA81822FE4ull},
        {"MA 1 0 7 90 high open",
         [&](Path path) {
             return average<MARenderer>(bars, {1, 0, 7, 90}, {PriceSource::high, PriceSource::open}, path);
         },
         0x08E2679D1A2A1087ull, 0x08E2679D1A2A1087ull},
        {"EMA 5 10 20 30",
         [&](Path path) {
             return average<EMARenderer>(bars, {5, 10, 20, 30}, {}, path);
         },
         0x584267A96E58A069ull, 0x584267A96E58A069ull},
        {"EMA 1 0 7 90 low",
         [&](Path path) {
             return average<EMARenderer>(bars, {1, 0, 7, 90}, {PriceSource::low}, path);
         },
         0x089C8898653B21EEull, 0x089C8898653B21EEull},
        {"WMA 5 10 20 30",
         [&](Path path) {
             return average<WMARenderer>(bars, {5, 10, 20, 30}, {}, path);
         },
         0xC77D51CE3175D5EDull, 0x083CE684C7032970ull},
        {"WMA 1 0 7 90 high",
         [&](Path path) {
             return average<WMARenderer>(bars, {1, 0, 7, 90}, {PriceSource::high}, path);
         },
         0x28384E93A96B336Full, 0xAC8C0D912813D6B3ull},
        {"MA 5 10 20 30 not a number",
         [&](Path path) {
             return average<MARenderer>(nan, {5, 10, 20, 30}, {}, path);
         },
         0x97437C82FC36707Eull, 0x97437C82FC36707Eull},
        {"WMA 5 10 20 30 not a number",
         [&](Path path) {
             return average<WMARenderer>(nan, {5, 10, 20, 30}, {}, path);
         },
         0x48C6603B41D5F6C1ull, 0xC662BC52FC864D62ull},
        {"DonChian 20 zeros", [&](Path path) { return donchian(zero, 20, path); }, 0x9470D7FB563A8214ull,
         0x9470D7FB563A8214ull},
        {"DonChian 3 zeros", [&](Path path) { return donchian(zero, 3, path); }, 0x361DD308EF0D6948ull,
         0x361DD308EF0D6948ull},
        {"KDJ 9 3 3 zeros", [&](Path path) { return kdj(zero, 9, 3, 3, path); }, 0x6FBB62317FCA1822ull,
         0x6FBB62317FCA1822ull},
        {"KDJ 2 1 1 zeros", [&](Path path) { return kdj(zero, 2, 1, 1, path); }, 0x18846722A1C602F4ull,
         0x18846722A1C602F4ull},
        {"BOLL 20 x2 zeros", [&](Path path) { return boll(zero, 20, 2, path); }, 0xEC873B24BE843C49ull,
         0x1F29C635D8D274A5ull},
        {"MACD 12 26 9 zeros", [&](Path path) { return macd(zero, 12, 26, 9, PriceSource::low, path); },
         0x6650AA5DF2752DB2ull, 0x6650AA5DF2752DB2ull},
        {"RSI 6 12 24 zeros",
         [&](Path path) {
             return oscillator<RSIRenderer>(zero, {6, 12, 24}, path);
         },
         0x520CC555624DBB2Aull, 0x520CC555624DBB2Aull},
        {"MFI 7 14 21 zeros",
         [&](Path path) {
             return oscillator<MFIRenderer>(zero, {7, 14, 21}, path);
         },
         0xD1C227EC3DA9804Full, 0x26A953E4757829D8ull},
    };
    for (const SeriesCase &golden : cases) {
        const quint64 whole = golden.digest(Path::whole);
        const quint64 live = golden.digest(Path::live);
        EXPECT_EQ(whole, golden.whole) << golden.name << " whole: 0x" << std::hex << whole;
        EXPECT_EQ(live, golden.live) << golden.name << " live: 0x" << std::hex << live;
    }
}

TEST(IndicatorGoldenTest, ProfilesKeepTheirBits)
{
    const KLineList &bars = shaped();
    const KLineList &nan = notANumber();
    const KLineList &zero = zeros();
    const qsizetype n = bars.size();
    const QList<ProfileCase> cases{
        {"Volume Profile 100 rows", [&] { return volumeProfile(bars, 100, 0, n); }, 0xDBBF2D9626E76254ull},
        {"Volume Profile 8 rows", [&] { return volumeProfile(bars, 8, 0, n); }, 0xD544AC420A856C0Dull},
        {"Volume Profile flat stretch", [&] { return volumeProfile(bars, 24, 400, 60); }, 0xA93D4DA6FB9CC4EEull},
        {"Volume Profile around a gap", [&] { return volumeProfile(bars, 120, 230, 40); }, 0xED791E75F17D5BEEull},
        {"Volume Profile not a number", [&] { return volumeProfile(nan, 100, 100, 100); }, 0xCBF29CE484222325ull},
        {"Market Profile period 1", [&] { return marketProfile(bars, 1, 0, n); }, 0xBCE3F2BA2EE10835ull},
        {"Market Profile period 8", [&] { return marketProfile(bars, 8, 0, n); }, 0xAA4A218289D0E851ull},
        {"Market Profile period 96", [&] { return marketProfile(bars, 96, 0, n); }, 0xEED0EE69C287EBF7ull},
        {"Market Profile flat stretch", [&] { return marketProfile(bars, 1, 395, 70); }, 0x39F3ADAED148848Dull},
        {"Market Profile not a number", [&] { return marketProfile(nan, 4, 100, 100); }, 0xCBF29CE484222325ull},
        {"Volume Profile zeros", [&] { return volumeProfile(zero, 60, 90, 60); }, 0x4A308F01A48FD70Dull},
        {"Market Profile zeros", [&] { return marketProfile(zero, 2, 90, 60); }, 0xB84563640E392B2Eull},
    };
    for (const ProfileCase &golden : cases) {
        const quint64 actual = golden.digest();
        EXPECT_EQ(actual, golden.expected) << golden.name << ": 0x" << std::hex << actual;
    }
}

} // namespace
