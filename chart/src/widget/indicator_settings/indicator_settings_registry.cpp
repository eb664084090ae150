#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/indicator_settings/indicator_settings_edits.h"
#include "chart/src/widget/indicator_settings/indicator_settings_form.h"

namespace {

QString decimal(int value)
{
    return QString::number(value);
}

// One row per line slot: on/off, label, period, (source,) colour.
template <class Renderer>
QWidget *lineSlotsPanel(const IndicatorSettingsPanelContext &context, const QString &prefix)
{
    auto &renderer = static_cast<Renderer &>(*context.instance->renderer());
    auto edit = std::make_unique<LineSlotsEdit<Renderer>>(renderer, context.onChanged);
    auto *lines = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [lines, prefix, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        for (qsizetype i = 0; i < lines->rowCount(); ++i) {
            form.beginRow();
            form.addCheck(lines->lines().isEnabled(i), [lines, i](bool on) { lines->setEnabled(i, on); });
            form.addLabel(prefix + QString::number(i + 1));
            form.addInput(decimal(lines->lines().periods.at(i)), l.period(),
                          [lines, i](const QString &t) { lines->setPeriodText(i, t); });
            if constexpr (LineSlotsEdit<Renderer>::hasSources) {
                const QStringList items{l.priceSourceClose(), l.priceSourceOpen(), l.priceSourceHigh(),
                                        l.priceSourceLow()};
                form.addSelect(items, int(lines->lines().sourceAt(i)),
                               [lines, i](int index) { lines->setSource(i, PriceSource(index)); });
            }
            form.addColor(lines->lines().colorAt(i), [lines, i](QRgb c) { lines->setColor(i, c); });
        }
    });
}

template <class Renderer>
QWidget *periodColorPanel(const IndicatorSettingsPanelContext &context,
                          std::unique_ptr<PeriodColorEdit<Renderer>> edit)
{
    auto *line = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [line, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        form.beginRow();
        form.addLabel(l.period());
        form.addInput(decimal(line->period()), l.period(), [line](const QString &t) { line->setPeriodText(t); });
        form.beginRow();
        form.addLabel(l.color());
        form.addColor(line->color(), [line](QRgb c) { line->setColor(c); });
    });
}

QWidget *sarPanel(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<SarEdit>(static_cast<SARRenderer &>(*context.instance->renderer()), context.onChanged);
    auto *sar = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [sar, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        form.beginRow();
        form.addLabel(l.start());
        form.addInput(shortestDecimalWithPoint(sar->step()), l.start(), [sar](const QString &t) { sar->setStepText(t); });
        form.addLabel(l.maximum());
        form.addInput(shortestDecimalWithPoint(sar->maxStep()), l.maximum(),
                      [sar](const QString &t) { sar->setMaxStepText(t); });
        form.beginRow();
        form.addLabel(l.color());
        form.addColor(sar->color(), [sar](QRgb c) { sar->setColor(c); });
    });
}

QWidget *bollPanel(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<BollEdit>(static_cast<BollRenderer &>(*context.instance->renderer()), context.onChanged);
    auto *boll = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [boll, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        const auto &v = boll->values();
        form.beginRow();
        form.addLabel(l.period());
        form.addInput(decimal(v.period), l.period(), [boll](const QString &t) { boll->setPeriodText(t); });
        form.addInput(boll->multiplierText(), QString(), [boll](const QString &t) { boll->setMultiplierText(t); });
        form.beginRow();
        form.addLabel(l.color());
        form.addColor(v.upperColor, [boll](QRgb c) {
            const auto &w = boll->values();
            boll->setColors(w.bandFillColor, c, w.middleColor, w.lowerColor);
        });
        form.addColor(v.middleColor, [boll](QRgb c) {
            const auto &w = boll->values();
            boll->setColors(w.bandFillColor, w.upperColor, c, w.lowerColor);
        });
        form.addColor(v.lowerColor, [boll](QRgb c) {
            const auto &w = boll->values();
            boll->setColors(w.bandFillColor, w.upperColor, w.middleColor, c);
        });
    });
}

QWidget *volumePanel(const IndicatorSettingsPanelContext &context)
{
    auto &renderer = static_cast<VolumeRenderer &>(*context.instance->renderer());
    auto edit = std::make_unique<VolumeEdit>(renderer, context.onChanged);
    auto *volume = edit.get();
    const LumtraChartStyle *style = &context.style;
    VolumeRenderer *r = &renderer;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [volume, r, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        const QStringList styles{l.solid(), l.hollow()};
        using BarStyle = VolumeEdit::BarStyle;
        form.beginRow();
        form.addLabel(l.longLabel());
        form.addSelect(styles, r->longFilled ? 0 : 1, [volume](int i) { volume->setLongStyle(BarStyle(i)); });
        form.beginRow();
        form.addLabel(l.shortLabel());
        form.addSelect(styles, r->shortFilled ? 0 : 1, [volume](int i) { volume->setShortStyle(BarStyle(i)); });
        for (qsizetype i = 0; i < r->maPeriods.size(); ++i) {
            form.beginRow();
            form.addLabel(QStringLiteral("MA") + QString::number(i + 1));
            form.addInput(decimal(r->maPeriods.at(i)), l.period(),
                          [volume, i](const QString &t) { volume->setMAPeriodText(i, t); });
            form.addColor(r->maColors().value(i), [volume, i](QRgb c) { volume->setMAColor(i, c); });
        }
    });
}

QWidget *marketProfilePanel(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<MarketProfileEdit>(static_cast<MarketProfileRenderer &>(*context.instance->renderer()),
                                                    context.onChanged);
    auto *mp = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, [mp, style](IndicatorSettingsForm &form) {
        const auto &l = style->localizations();
        const auto &v = mp->values();
        form.beginRow();
        form.addLabel(l.marketProfileTpoStyle());
        form.addSelect({l.marketProfileTpoLetters(), l.marketProfileTpoBlocks()}, int(v.tpoStyle), [mp](int i) {
            mp->edit([i](auto &w) { w.tpoStyle = MarketProfileTpoStyle(i); });
        });
        const auto input = [&form](const QString &label, const QString &text, const QString &hint, auto set) {
            form.beginRow();
            form.addLabel(label);
            form.addInput(text, hint, set);
        };
        input(l.marketProfileRows(), decimal(v.rows), QStringLiteral("8-80"), [mp](const QString &t) { mp->setRowsText(t); });
        input(l.marketProfilePeriodSize(), decimal(v.periodSize), QStringLiteral("1-96"),
              [mp](const QString &t) { mp->setPeriodSizeText(t); });
        input(l.marketProfileValueAreaPercent(), formatPercent(v.valueAreaPercent), QStringLiteral("10-100"),
              [mp](const QString &t) { mp->setValueAreaText(t); });
        input(l.marketProfileMaxWidth(), formatPercent(v.maxWidthRatio), QStringLiteral("5-55"),
              [mp](const QString &t) { mp->setMaxWidthText(t); });
        input(l.marketProfileCellSize(), QString::number(v.cellSize), QStringLiteral("6-24"),
              [mp](const QString &t) { mp->setCellSizeText(t); });
        input(l.marketProfileOpacity(), formatPercent(v.opacity), QStringLiteral("5-100"),
              [mp](const QString &t) { mp->setOpacityText(t); });
        if (mp->showsBlockRows()) {
            form.beginRow();
            form.addLabel(l.marketProfileColorMode());
            form.addSelect({l.marketProfileColorByDirection(), l.marketProfileColorSingle()},
                           v.splitBullBear ? 0 : 1,
                           [mp](int i) { mp->edit([i](auto &w) { w.splitBullBear = i == 0; }); });
        }
    });
}

template <class Renderer>
std::pair<std::type_index, IndicatorSettingsRegistry::Builder> entry(IndicatorSettingsRegistry::Builder builder)
{
    return {std::type_index(typeid(Renderer)), std::move(builder)};
}

} // namespace

const std::unordered_map<std::type_index, IndicatorSettingsRegistry::Builder> &IndicatorSettingsRegistry::registry()
{
    static const std::unordered_map<std::type_index, Builder> table{
        entry<MARenderer>([](const auto &c) { return lineSlotsPanel<MARenderer>(c, QStringLiteral("MA")); }),
        entry<EMARenderer>([](const auto &c) { return lineSlotsPanel<EMARenderer>(c, QStringLiteral("EMA")); }),
        entry<BollRenderer>(bollPanel),
        entry<WMARenderer>([](const auto &c) { return lineSlotsPanel<WMARenderer>(c, QStringLiteral("WMA")); }),
        entry<VWAPRenderer>([](const auto &c) {
            return periodColorPanel(c, makeVwapEdit(static_cast<VWAPRenderer &>(*c.instance->renderer()), c.onChanged));
        }),
        entry<VolumeRenderer>(volumePanel),
        entry<MarketProfileRenderer>(marketProfilePanel),
        entry<RSIRenderer>([](const auto &c) { return lineSlotsPanel<RSIRenderer>(c, QStringLiteral("RSI")); }),
        entry<MFIRenderer>([](const auto &c) { return lineSlotsPanel<MFIRenderer>(c, QStringLiteral("MFI")); }),
        entry<ATRRenderer>([](const auto &c) {
            return periodColorPanel(c, makeAtrEdit(static_cast<ATRRenderer &>(*c.instance->renderer()), c.onChanged));
        }),
        entry<CCIRenderer>([](const auto &c) {
            return periodColorPanel(c, makeCciEdit(static_cast<CCIRenderer &>(*c.instance->renderer()), c.onChanged));
        }),
        entry<SARRenderer>(sarPanel),
    };
    return table;
}

bool IndicatorSettingsRegistry::hasPanel(const IndicatorRenderer &renderer)
{
    return registry().contains(std::type_index(typeid(renderer)));
}

QWidget *IndicatorSettingsRegistry::buildPanel(const IndicatorSettingsPanelContext &context)
{
    const IndicatorRenderer *renderer = context.instance ? context.instance->renderer().get() : nullptr;
    if (!renderer)
        return nullptr;
    const auto found = registry().find(std::type_index(typeid(*renderer)));
    return found == registry().end() ? nullptr : found->second(context);
}
