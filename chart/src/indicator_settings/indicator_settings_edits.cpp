#include "chart/src/indicator_settings/indicator_settings_edits.h"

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
    return std::make_unique<PeriodColorEdit<SingleLineIndicatorRenderer>>(
        renderer, std::move(onChanged), &SingleLineIndicatorRenderer::period, &SingleLineIndicatorRenderer::lineColor, 9);
}

std::unique_ptr<PeriodColorEdit<SingleLineIndicatorRenderer>> makeAtrEdit(ATRRenderer &renderer,
                                                                           std::function<void()> onChanged)
{
    return std::make_unique<PeriodColorEdit<SingleLineIndicatorRenderer>>(
        renderer, std::move(onChanged), &SingleLineIndicatorRenderer::period, &SingleLineIndicatorRenderer::lineColor, 14);
}

std::unique_ptr<PeriodColorEdit<VWAPRenderer>> makeVwapEdit(VWAPRenderer &renderer, std::function<void()> onChanged)
{
    return std::make_unique<PeriodColorEdit<VWAPRenderer>>(renderer, std::move(onChanged), &VWAPRenderer::period,
                                                           &VWAPRenderer::color, 14);
}

// SAR

SarEdit::SarEdit(SARRenderer &renderer, std::function<void()> onChanged)
    : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer), m_step(renderer.step),
      m_maxStep(renderer.maxStep), m_color(renderer.color)
{
}

bool SarEdit::setStepText(const QString &text)
{
    const auto value = parsePositiveDouble(text);
    if (!value)
        return false;
    m_step = *value;
    apply();
    return true;
}

bool SarEdit::setMaxStepText(const QString &text)
{
    const auto value = parsePositiveDouble(text);
    if (!value)
        return false;
    m_maxStep = *value;
    apply();
    return true;
}

void SarEdit::setColor(QRgb color)
{
    m_color = color;
    apply();
}

void SarEdit::resetDefaults()
{
    m_step = 0.02;
    m_maxStep = 0.2;
    m_color = 0xFFFF9800;
    apply();
}

void SarEdit::apply()
{
    m_renderer.step = m_step;
    m_renderer.maxStep = m_maxStep;
    m_renderer.color = m_color;
    commit();
}

// BOLL

BollEdit::BollEdit(BollRenderer &renderer, std::function<void()> onChanged)
    : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer),
      m_values{renderer.period,      renderer.stdMultiplier, renderer.bandFillColor,
               renderer.upperColor, renderer.middleColor,   renderer.lowerColor}
{
}

bool BollEdit::setPeriodText(const QString &text)
{
    const auto value = parsePositiveInt(text);
    if (!value)
        return false;
    m_values.period = *value;
    apply();
    return true;
}

bool BollEdit::setMultiplierText(const QString &text)
{
    const auto value = parsePositiveDouble(text);
    if (!value)
        return false;
    m_values.stdMultiplier = *value;
    apply();
    return true;
}

void BollEdit::setColors(QRgb fill, QRgb upper, QRgb middle, QRgb lower)
{
    m_values.bandFillColor = fill;
    m_values.upperColor = upper;
    m_values.middleColor = middle;
    m_values.lowerColor = lower;
    apply();
}

void BollEdit::resetDefaults()
{
    m_values = {};
    apply();
}

void BollEdit::apply()
{
    m_renderer.period = m_values.period;
    m_renderer.stdMultiplier = m_values.stdMultiplier;
    m_renderer.bandFillColor = m_values.bandFillColor;
    m_renderer.upperColor = m_values.upperColor;
    m_renderer.middleColor = m_values.middleColor;
    m_renderer.lowerColor = m_values.lowerColor;
    commit(false); // the band cache compares period and width by itself
}

// Volume

VolumeEdit::VolumeEdit(VolumeRenderer &renderer, std::function<void()> onChanged)
    : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer), m_longFilled(renderer.longFilled),
      m_shortFilled(renderer.shortFilled), m_maPeriods(renderer.maPeriods), m_maColors(renderer.maColors())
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

// Market profile

MarketProfileEdit::MarketProfileEdit(MarketProfileRenderer &renderer, std::function<void()> onChanged)
    : IndicatorSettingsEdit(renderer, std::move(onChanged)), m_renderer(renderer),
      m_values{renderer.tpoStyle,       renderer.heightMode,    renderer.rows,          renderer.periodSize,
               renderer.valueAreaPercent, renderer.maxWidthRatio, renderer.cellSize,    renderer.opacity,
               renderer.showValueArea,  renderer.splitBullBear, renderer.alignRight,    renderer.upColor,
               renderer.downColor,      renderer.cellColor,     renderer.valueAreaColor}
{
}

void MarketProfileEdit::edit(const std::function<void(Values &)> &change)
{
    change(m_values);
    apply();
}

namespace {

template <class T, class Parse>
bool storeParsed(const QString &text, Parse parse, T &field)
{
    const auto value = parse(text);
    if (!value)
        return false;
    field = *value;
    return true;
}

} // namespace

bool MarketProfileEdit::setRowsText(const QString &text)
{
    return storeParsed(text, parseInt, m_values.rows) && (apply(), true);
}

bool MarketProfileEdit::setPeriodSizeText(const QString &text)
{
    return storeParsed(text, parseInt, m_values.periodSize) && (apply(), true);
}

bool MarketProfileEdit::setCellSizeText(const QString &text)
{
    return storeParsed(text, parseDouble, m_values.cellSize) && (apply(), true);
}

bool MarketProfileEdit::setValueAreaText(const QString &text)
{
    return storeParsed(text, [](const QString &t) { return parsePercent(t, 0.1, 1.0); }, m_values.valueAreaPercent)
           && (apply(), true);
}

bool MarketProfileEdit::setMaxWidthText(const QString &text)
{
    return storeParsed(text, [](const QString &t) { return parsePercent(t, 0.05, 0.55); }, m_values.maxWidthRatio)
           && (apply(), true);
}

bool MarketProfileEdit::setOpacityText(const QString &text)
{
    return storeParsed(text, [](const QString &t) { return parsePercent(t, 0.05, 1.0); }, m_values.opacity)
           && (apply(), true);
}

void MarketProfileEdit::resetDefaults()
{
    m_values = {};
    apply();
}

void MarketProfileEdit::apply()
{
    m_renderer.rows = std::clamp(m_values.rows, 8, 80);
    m_renderer.periodSize = std::clamp(m_values.periodSize, 1, 96);
    m_renderer.valueAreaPercent = boundedShare(m_values.valueAreaPercent, 0.1, 1.0);
    m_renderer.maxWidthRatio = boundedShare(m_values.maxWidthRatio, 0.05, 0.55);
    m_renderer.cellSize = boundedShare(m_values.cellSize, 6, 24);
    m_renderer.opacity = boundedShare(m_values.opacity, 0.05, 1.0);
    m_renderer.tpoStyle = m_values.tpoStyle;
    m_renderer.heightMode = m_values.heightMode;
    m_renderer.showValueArea = m_values.showValueArea;
    m_renderer.splitBullBear = m_values.splitBullBear;
    m_renderer.alignRight = m_values.alignRight;
    m_renderer.upColor = m_values.upColor;
    m_renderer.downColor = m_values.downColor;
    m_renderer.cellColor = m_values.cellColor;
    m_renderer.valueAreaColor = m_values.valueAreaColor;
    commit(false); // the profile is rebuilt from its settings on every paint
}
