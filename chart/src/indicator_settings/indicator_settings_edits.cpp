#include "chart/src/indicator_settings/indicator_settings_edits.h"

#include <QLocale>

#include <cmath>

std::optional<int> parseInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<int> parsePositiveInt(const QString &text)
{
    const auto value = parseInt(text);
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<double> parseDouble(const QString &text)
{
    QString trimmed = text.trimmed();
    // A number still being typed ("3.") already counts.
    if (trimmed.endsWith(u'.'))
        trimmed.chop(1);
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> parsePositiveDouble(const QString &text)
{
    const auto value = parseDouble(text);
    return value && *value > 0 ? value : std::nullopt;
}

QString shortestDecimalWithPoint(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

double boundedShare(double value, double lower, double upper)
{
    return std::isnan(value) ? upper : std::clamp(value, lower, upper);
}

std::optional<double> parsePercent(const QString &text, double lower, double upper)
{
    const auto value = parseDouble(text); // "nan" and "inf" parse and are bounded like any number
    return value ? std::optional(boundedShare(*value / 100, lower, upper)) : std::nullopt;
}

QString formatPercent(double share)
{
    // Tested on the double product, so 0.28 shows as "28.0" (28.000000000000004).
    const double percent = share * 100;
    if (percent == std::round(percent))
        return QString::number(qint64(std::round(percent)));
    return QString::number(percent, 'f', 1);
}

std::unique_ptr<PeriodColorEdit<SingleLineIndicatorRenderer>> makeCciEdit(CCIRenderer &renderer,
                                                                          std::function<void()> onChanged)
{
    return std::make_unique<PeriodColorEdit<SingleLineIndicatorRenderer>>(renderer, std::move(onChanged),
                                                                          &SingleLineIndicatorRenderer::period,
                                                                          &SingleLineIndicatorRenderer::lineColor, 9);
}

std::unique_ptr<PeriodColorEdit<SingleLineIndicatorRenderer>> makeAtrEdit(ATRRenderer &renderer,
                                                                          std::function<void()> onChanged)
{
    return std::make_unique<PeriodColorEdit<SingleLineIndicatorRenderer>>(renderer, std::move(onChanged),
                                                                          &SingleLineIndicatorRenderer::period,
                                                                          &SingleLineIndicatorRenderer::lineColor, 14);
}

std::unique_ptr<PeriodColorEdit<VWAPRenderer>> makeVwapEdit(VWAPRenderer &renderer, std::function<void()> onChanged)
{
    return std::make_unique<PeriodColorEdit<VWAPRenderer>>(renderer, std::move(onChanged), &VWAPRenderer::period,
                                                           &VWAPRenderer::color, 14);
}

// Volume

VolumeEdit::VolumeEdit(VolumeRenderer &renderer, std::function<void()> onChanged)
    : IndicatorSettingsEdit(renderer, std::move(onChanged)),
      m_renderer(renderer),
      m_longFilled(renderer.longFilled),
      m_shortFilled(renderer.shortFilled),
      m_maPeriods(renderer.maPeriods),
      m_maColors(renderer.maColors())
{
}

void VolumeEdit::setLongStyle(BarStyle style)
{
    m_longFilled = style == BarStyle::solid;
    apply();
}

void VolumeEdit::setShortStyle(BarStyle style)
{
    m_shortFilled = style == BarStyle::solid;
    apply();
}

bool VolumeEdit::setMAPeriodText(qsizetype line, const QString &text)
{
    const auto value = parsePositiveInt(text);
    if (!value)
        return false;
    m_maPeriods[line] = *value;
    apply();
    return true;
}

void VolumeEdit::setMAColor(qsizetype line, QRgb color)
{
    m_maColors[line] = color;
    apply();
}

void VolumeEdit::resetDefaults()
{
    m_longFilled = m_shortFilled = true;
    m_maPeriods = VolumeRenderer::defaultMAPeriods();
    m_maColors = VolumeRenderer::defaultMAColors();
    apply();
}

void VolumeEdit::apply()
{
    m_renderer.longFilled = m_longFilled;
    m_renderer.shortFilled = m_shortFilled;
    m_renderer.maPeriods = m_maPeriods;
    m_renderer.setMAColors(m_maColors);
    commit();
}
