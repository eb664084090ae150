#pragma once

#include "chart/src/indicators/atr_indicator_renderer.h"
#include "chart/src/indicators/cci_indicator_renderer.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/mfi_indicator_renderer.h"
#include "chart/src/indicators/rsi_indicator_renderer.h"
#include "chart/src/indicators/volume_indicator_renderer.h"
#include "chart/src/indicators/vwap_indicator_renderer.h"
#include "chart/src/indicators/wma_indicator_renderer.h"

#include <QString>

#include <functional>
#include <optional>

// The widget-free half of the indicator settings panels: each edit keeps the
// panel's working values, writes them to the renderer at once and reports the
// change, so the chart repaints while the dialog is open. Numeric texts are
// read on every keystroke; a text that does not parse or breaks the field's
// rule is ignored silently and the renderer keeps its last accepted value.

// A whole number greater than 0 (white space around it is allowed).
std::optional<int> parsePositiveInt(const QString &text);
// Any whole number.
std::optional<int> parseInt(const QString &text);
// A decimal number greater than 0 ("3." reads as 3.0).
std::optional<double> parsePositiveDouble(const QString &text);
// Any decimal number.
std::optional<double> parseDouble(const QString &text);
// The shortest decimal that reads back as the value, always with a point ("2.0", "0.02").
QString shortestDecimalWithPoint(double value);
// A percent text as a share, bounded to [lower, upper]; NaN gives the upper bound.
std::optional<double> parsePercent(const QString &text, double lower, double upper);
// A share as a percent text: whole percents without a point ("70"), else one decimal ("28.0" stays).
QString formatPercent(double share);
double boundedShare(double value, double lower, double upper);

// Writes, marks the renderer dirty and tells the dialog.
class IndicatorSettingsEdit {
public:
    IndicatorSettingsEdit(IndicatorRenderer &renderer, std::function<void()> onChanged)
        : m_renderer(renderer), m_onChanged(std::move(onChanged))
    {
    }
    virtual ~IndicatorSettingsEdit() = default;

    // Restores the panel's defaults and applies them once.
    virtual void resetDefaults() = 0;

protected:
    void commit(bool markDirty = true)
    {
        if (markDirty)
            m_renderer.markDirty();
        if (m_onChanged)
            m_onChanged();
    }

private:
    IndicatorRenderer &m_renderer;
    std::function<void()> m_onChanged;
};

// The slot lists of the moving-average (MA, EMA, WMA) and oscillator line
// (RSI, MFI) renderers: one row per period with on/off, period, colour and,
// for the averages, the price source.
template <class Renderer>
class LineSlotsEdit final : public IndicatorSettingsEdit {
public:
    LineSlotsEdit(Renderer &renderer, std::function<void()> onChanged)
        : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer), m_lines(renderer.lines())
    {
    }

    static constexpr bool hasSources = requires { Renderer::defaultSources(); };

    const IndicatorLineSettings &lines() const { return m_lines; }
    qsizetype rowCount() const { return m_lines.periods.size(); }

    bool setPeriodText(qsizetype row, const QString &text)
    {
        const auto period = parsePositiveInt(text);
        if (!period)
            return false;
        m_lines.periods[row] = *period;
        apply();
        return true;
    }
    void setEnabled(qsizetype row, bool on) { m_lines.enabled[row] = on, apply(); }
    void setColor(qsizetype row, QRgb color) { m_lines.colors[row] = color, apply(); }
    void setSource(qsizetype row, PriceSource source) { m_lines.sources[row] = source, apply(); }

    void resetDefaults() override
    {
        m_lines = {Renderer::defaultPeriods(), Renderer::defaultColors(), Renderer::defaultEnabled(), {}};
        if constexpr (hasSources)
            m_lines.sources = Renderer::defaultSources();
        apply();
    }

private:
    void apply()
    {
        m_renderer.setLines(m_lines);
        commit();
    }

    Renderer &m_renderer;
    IndicatorLineSettings m_lines;
};

// One period and one colour (CCI, ATR, VWAP).
template <class Renderer>
class PeriodColorEdit final : public IndicatorSettingsEdit {
public:
    PeriodColorEdit(Renderer &renderer, std::function<void()> onChanged, int Renderer::*period, QRgb Renderer::*color,
                    int defaultPeriod)
        : IndicatorSettingsEdit(renderer, std::move(onChanged)),
          m_renderer(renderer),
          m_periodField(period),
          m_colorField(color),
          m_defaultPeriod(defaultPeriod),
          m_period(renderer.*period),
          m_color(renderer.*color)
    {
    }

    int period() const { return m_period; }
    QRgb color() const { return m_color; }

    bool setPeriodText(const QString &text)
    {
        const auto period = parsePositiveInt(text);
        if (!period)
            return false;
        m_period = *period;
        apply();
        return true;
    }
    void setColor(QRgb color) { m_color = color, apply(); }
    void resetDefaults() override
    {
        m_period = m_defaultPeriod;
        m_color = 0xFFFF9800;
        apply();
    }

private:
    void apply()
    {
        m_renderer.*m_periodField = m_period;
        m_renderer.*m_colorField = m_color;
        commit();
    }

    Renderer &m_renderer;
    int Renderer::*m_periodField;
    QRgb Renderer::*m_colorField;
    int m_defaultPeriod;
    int m_period;
    QRgb m_color;
};

std::unique_ptr<PeriodColorEdit<SingleLineIndicatorRenderer>> makeCciEdit(CCIRenderer &renderer,
                                                                          std::function<void()> onChanged);
std::unique_ptr<PeriodColorEdit<SingleLineIndicatorRenderer>> makeAtrEdit(ATRRenderer &renderer,
                                                                          std::function<void()> onChanged);
std::unique_ptr<PeriodColorEdit<VWAPRenderer>> makeVwapEdit(VWAPRenderer &renderer, std::function<void()> onChanged);

// Volume pane: bar fill styles and the two average lines.
class VolumeEdit final : public IndicatorSettingsEdit {
public:
    enum class BarStyle { solid, hollow };

    VolumeEdit(VolumeRenderer &renderer, std::function<void()> onChanged);

    bool longFilled() const { return m_longFilled; }
    bool shortFilled() const { return m_shortFilled; }
    const QList<int> &maPeriods() const { return m_maPeriods; }
    const QList<QRgb> &maColors() const { return m_maColors; }

    void setLongStyle(BarStyle style);
    void setShortStyle(BarStyle style);
    bool setMAPeriodText(qsizetype line, const QString &text);
    void setMAColor(qsizetype line, QRgb color);
    void resetDefaults() override;

private:
    void apply();

    VolumeRenderer &m_renderer;
    bool m_longFilled;
    bool m_shortFilled;
    QList<int> m_maPeriods;
    QList<QRgb> m_maColors;
};
