#pragma once

#include "chart/src/indicator_settings/indicator_settings_edits.h"
#include "chart/src/indicators/boll_indicator_renderer.h"
#include "chart/src/indicators/donchian_indicator_renderer.h"
#include "chart/src/indicators/kdj_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/obv_indicator_renderer.h"
#include "chart/src/indicators/sar_indicator_renderer.h"
#include "chart/src/indicators/super_trend_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"

#include <tuple>
#include <utility>

// An edit over a fixed set of named renderer fields. Fields describes them:
// its Values (member defaults are the panel's defaults), links() pairs each
// value with its renderer field (copied once at creation, written back on
// every apply), an optional bound() limits what the renderer receives, and
// marksDirty says whether the renderer must recompute its series.
template <class Fields>
class RendererFieldsEdit final : public IndicatorSettingsEdit {
public:
    using Renderer = typename Fields::Renderer;
    using Values = typename Fields::Values;

    RendererFieldsEdit(Renderer &renderer, std::function<void()> onChanged)
        : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer), m_values(read(renderer))
    {
    }

    const Values &values() const { return m_values; }

    // Selects, check boxes and colours: change the working values, then apply.
    void edit(const std::function<void(Values &)> &change)
    {
        change(m_values);
        apply();
    }

    // A typed text: stored and applied when parse accepts it, else ignored.
    template <class T, class Parse>
    bool setText(T Values::*field, const QString &text, Parse parse)
    {
        const auto value = parse(text);
        if (!value)
            return false;
        m_values.*field = *value;
        apply();
        return true;
    }

    void resetDefaults() override
    {
        m_values = {};
        apply();
    }

private:
    static Values read(const Renderer &renderer)
    {
        Values values;
        std::apply([&](auto... pair) { ((values.*pair.first = renderer.*pair.second), ...); }, Fields::links());
        return values;
    }
    void apply()
    {
        std::apply([this](auto... pair) { ((m_renderer.*pair.second = m_values.*pair.first), ...); }, Fields::links());
        if constexpr (requires { Fields::bound(m_renderer); })
            Fields::bound(m_renderer);
        commit(Fields::marksDirty);
    }

    Renderer &m_renderer;
    Values m_values;
};

// One value of a panel and the renderer field it is written to.
template <class V, class R, class T>
constexpr std::pair<T V::*, T R::*> link(T V::*value, T R::*field)
{
    return {value, field};
}

struct MacdFields {
    using Renderer = MACDRenderer;
    struct Values {
        int shortPeriod = 12;
        int longPeriod = 26;
        int signalPeriod = 9;
        MACDInputSource inputSource = PriceSource::close;
        bool showDIF = true;
        bool showDEA = true;
        QRgb difColor = 0xFF2196F3;
        QRgb deaColor = 0xFFFF9800;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::shortPeriod, &Renderer::shortPeriod),
                          link(&Values::longPeriod, &Renderer::longPeriod),
                          link(&Values::signalPeriod, &Renderer::signalPeriod),
                          link(&Values::inputSource, &Renderer::inputSource),
                          link(&Values::showDIF, &Renderer::showDIF),
                          link(&Values::showDEA, &Renderer::showDEA),
                          link(&Values::difColor, &Renderer::difColor),
                          link(&Values::deaColor, &Renderer::deaColor)};
    }
};

struct KdjFields {
    using Renderer = KDJRenderer;
    struct Values {
        int period = 9;
        int ma1 = 3;
        int ma2 = 3;
        bool showK = true;
        bool showD = true;
        bool showJ = true;
        QRgb kColor = 0xFFFFEB3B;
        QRgb dColor = 0xFF00BCD4;
        QRgb jColor = 0xFFFF9800;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::period, &Renderer::period), link(&Values::ma1, &Renderer::ma1),
                          link(&Values::ma2, &Renderer::ma2),       link(&Values::showK, &Renderer::showK),
                          link(&Values::showD, &Renderer::showD),   link(&Values::showJ, &Renderer::showJ),
                          link(&Values::kColor, &Renderer::kColor), link(&Values::dColor, &Renderer::dColor),
                          link(&Values::jColor, &Renderer::jColor)};
    }
};

struct ObvFields {
    using Renderer = OBVRenderer;
    struct Values {
        QRgb obvColor = 0xFF00BCD4;
        bool showMA = false;
        int maPeriod = 7;
        QRgb maColor = 0xFFFF9800;
        bool showEMA = false;
        int emaPeriod = 7;
        QRgb emaColor = 0xFF9C27B0;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::obvColor, &Renderer::obvColor), link(&Values::showMA, &Renderer::showMA),
                          link(&Values::maPeriod, &Renderer::maPeriod), link(&Values::maColor, &Renderer::maColor),
                          link(&Values::showEMA, &Renderer::showEMA),   link(&Values::emaPeriod, &Renderer::emaPeriod),
                          link(&Values::emaColor, &Renderer::emaColor)};
    }
};

struct DonchianFields {
    using Renderer = DonChianRenderer;
    struct Values {
        int period = 20;
        QRgb upperColor = 0xFFF44336;
        QRgb middleColor = 0xFFFFEB3B;
        QRgb lowerColor = 0xFF4CAF50;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::period, &Renderer::period), link(&Values::upperColor, &Renderer::upperColor),
                          link(&Values::middleColor, &Renderer::middleColor),
                          link(&Values::lowerColor, &Renderer::lowerColor)};
    }
};

struct SuperTrendFields {
    using Renderer = SuperTrendRenderer;
    struct Values {
        int period = 10;
        double multiplier = 3.0;
        QRgb upColor = 0xFF4CAF50;
        QRgb downColor = 0xFFF44336;
        bool showUpFill = true;
        bool showDownFill = true;
        QRgb upFillColor = 0x224CAF50;
        QRgb downFillColor = 0x22F44336;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::period, &Renderer::period),
                          link(&Values::multiplier, &Renderer::multiplier),
                          link(&Values::upColor, &Renderer::upColor),
                          link(&Values::downColor, &Renderer::downColor),
                          link(&Values::showUpFill, &Renderer::showUpFill),
                          link(&Values::showDownFill, &Renderer::showDownFill),
                          link(&Values::upFillColor, &Renderer::upFillColor),
                          link(&Values::downFillColor, &Renderer::downFillColor)};
    }
};

// The working values hold what was entered (percents already bounded, the
// row count not); the renderer receives them bounded. It rebuilds the
// profile from the visible bars on every paint, so it is not marked dirty.
struct VolumeProfileFields {
    using Renderer = VolumeProfileRenderer;
    struct Values {
        int rows = 100;
        double valueAreaPercent = 0.7;
        double maxWidthRatio = 0.28;
        double barHeightRatio = 0.72;
        double opacity = 0.46;
        VolumeProfileGraphStyle graphStyle = VolumeProfileGraphStyle::bars;
        VolumeProfileHeightMode heightMode = VolumeProfileHeightMode::fullChart;
        bool showValueArea = false;
        bool splitBullBear = true;
        bool alignRight = true;
        QRgb upColor = 0xFF22C55E;
        QRgb downColor = 0xFFEF4444;
        QRgb areaColor = 0xFF38BDF8;
        QRgb valueAreaColor = 0x1838BDF8;
    };
    static constexpr bool marksDirty = false;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::rows, &Renderer::rows),
                          link(&Values::valueAreaPercent, &Renderer::valueAreaPercent),
                          link(&Values::maxWidthRatio, &Renderer::maxWidthRatio),
                          link(&Values::barHeightRatio, &Renderer::barHeightRatio),
                          link(&Values::opacity, &Renderer::opacity),
                          link(&Values::graphStyle, &Renderer::graphStyle),
                          link(&Values::heightMode, &Renderer::heightMode),
                          link(&Values::showValueArea, &Renderer::showValueArea),
                          link(&Values::splitBullBear, &Renderer::splitBullBear),
                          link(&Values::alignRight, &Renderer::alignRight),
                          link(&Values::upColor, &Renderer::upColor),
                          link(&Values::downColor, &Renderer::downColor),
                          link(&Values::areaColor, &Renderer::areaColor),
                          link(&Values::valueAreaColor, &Renderer::valueAreaColor)};
    }
    // The row count 8..120 and the shares within their input bounds.
    static void bound(Renderer &r);

    // The input bounds, as shares.
    static constexpr double valueAreaMin = 0.1, valueAreaMax = 1.0;
    static constexpr double maxWidthMin = 0.05, maxWidthMax = 0.45;
    static constexpr double barHeightMin = 0.2, barHeightMax = 1.0;
    static constexpr double opacityMin = 0.05, opacityMax = 1.0;
};

// Parabolic SAR: a start above the maximum is not this panel's to refuse.
struct SarFields {
    using Renderer = SARRenderer;
    struct Values {
        double step = 0.02;
        double maxStep = 0.2;
        QRgb color = 0xFFFF9800;
    };
    static constexpr bool marksDirty = true;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::step, &Renderer::step), link(&Values::maxStep, &Renderer::maxStep),
                          link(&Values::color, &Renderer::color)};
    }
};

// Bollinger bands: the band cache compares period and width by itself, so
// the renderer is not marked dirty.
struct BollFields {
    using Renderer = BollRenderer;
    struct Values {
        int period = 20;
        double stdMultiplier = 2.0;
        QRgb bandFillColor = 0x0CFF5814;
        QRgb upperColor = 0xFFFF5714;
        QRgb middleColor = 0xFFFFEB3B;
        QRgb lowerColor = 0xFFFF5714;
    };
    static constexpr bool marksDirty = false;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::period, &Renderer::period),
                          link(&Values::stdMultiplier, &Renderer::stdMultiplier),
                          link(&Values::bandFillColor, &Renderer::bandFillColor),
                          link(&Values::upperColor, &Renderer::upperColor),
                          link(&Values::middleColor, &Renderer::middleColor),
                          link(&Values::lowerColor, &Renderer::lowerColor)};
    }
};

// TPO market profile: the working values hold what was entered (percents
// already bounded); the renderer receives them bounded and rebuilds the
// profile on every paint.
struct MarketProfileFields {
    using Renderer = MarketProfileRenderer;
    struct Values {
        MarketProfileTpoStyle tpoStyle = MarketProfileTpoStyle::letters;
        MarketProfileHeightMode heightMode = MarketProfileHeightMode::fullChart;
        int rows = 32;
        int periodSize = 1;
        double valueAreaPercent = 0.7;
        double maxWidthRatio = 0.32;
        double cellSize = 12;
        double opacity = 0.88;
        bool showValueArea = false;
        bool splitBullBear = true;
        bool alignRight = true;
        QRgb upColor = 0xFF22C55E;
        QRgb downColor = 0xFFEF4444;
        QRgb cellColor = 0xFFCBD5E1;
        QRgb valueAreaColor = 0x1F818CF8;
    };
    static constexpr bool marksDirty = false;
    static constexpr auto links()
    {
        return std::tuple{link(&Values::tpoStyle, &Renderer::tpoStyle),
                          link(&Values::heightMode, &Renderer::heightMode),
                          link(&Values::rows, &Renderer::rows),
                          link(&Values::periodSize, &Renderer::periodSize),
                          link(&Values::valueAreaPercent, &Renderer::valueAreaPercent),
                          link(&Values::maxWidthRatio, &Renderer::maxWidthRatio),
                          link(&Values::cellSize, &Renderer::cellSize),
                          link(&Values::opacity, &Renderer::opacity),
                          link(&Values::showValueArea, &Renderer::showValueArea),
                          link(&Values::splitBullBear, &Renderer::splitBullBear),
                          link(&Values::alignRight, &Renderer::alignRight),
                          link(&Values::upColor, &Renderer::upColor),
                          link(&Values::downColor, &Renderer::downColor),
                          link(&Values::cellColor, &Renderer::cellColor),
                          link(&Values::valueAreaColor, &Renderer::valueAreaColor)};
    }
    static void bound(Renderer &r);
    // The block colour rows ("Block Colors" and its colours) belong to the blocks style only.
    static bool showsBlockRows(const Values &v) { return v.tpoStyle == MarketProfileTpoStyle::blocks; }

    static constexpr double valueAreaMin = 0.1, valueAreaMax = 1.0;
    static constexpr double maxWidthMin = 0.05, maxWidthMax = 0.55;
    static constexpr double opacityMin = 0.05, opacityMax = 1.0;
};

using MacdEdit = RendererFieldsEdit<MacdFields>;
using KdjEdit = RendererFieldsEdit<KdjFields>;
using ObvEdit = RendererFieldsEdit<ObvFields>;
using DonchianEdit = RendererFieldsEdit<DonchianFields>;
using SuperTrendEdit = RendererFieldsEdit<SuperTrendFields>;
using VolumeProfileEdit = RendererFieldsEdit<VolumeProfileFields>;
using SarEdit = RendererFieldsEdit<SarFields>;
using BollEdit = RendererFieldsEdit<BollFields>;
using MarketProfileEdit = RendererFieldsEdit<MarketProfileFields>;

// setText's parser for the profiles' percent inputs.
inline auto percentWithin(double lower, double upper)
{
    return [lower, upper](const QString &text) { return parsePercent(text, lower, upper); };
}
