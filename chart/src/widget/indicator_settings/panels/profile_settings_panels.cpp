// The panels of the volume pane and the two price profiles.
#include "chart/src/widget/indicator_settings/panels/indicator_settings_panels.h"

#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/indicator_settings/panels/panel_rows.h"

namespace IndicatorSettingsPanels {

namespace {

const QString kPercent = QStringLiteral("%");

// Cell size and other pixel values: whole numbers without a point, else one decimal.
QString formatNumber(double value)
{
    return value == std::round(value) ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
}

} // namespace

QWidget *volume(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<VolumeEdit>(rendererOf<VolumeRenderer>(context), context.onChanged);
    auto *volume = edit.get();
    const LumtraChartStyle *style = &context.style;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [volume, style](auto &form) {
        const auto &l = style->localizations();
        const QStringList styles{l.solid(), l.hollow()};
        using BarStyle = VolumeEdit::BarStyle;
        form.labeledSelect(l.longLabel(), styles, volume->longFilled() ? 0 : 1,
                           [volume](int i) { volume->setLongStyle(BarStyle(i)); });
        form.labeledSelect(l.shortLabel(), styles, volume->shortFilled() ? 0 : 1,
                           [volume](int i) { volume->setShortStyle(BarStyle(i)); });
        for (qsizetype i = 0; i < volume->maPeriods().size(); ++i) {
            form.beginRow();
            form.addLabel(QStringLiteral("MAVOL") + QString::number(i + 1));
            form.toRight();
            form.addInput(QString::number(volume->maPeriods().at(i)), l.period(),
                          [volume, i](const QString &t) { volume->setMAPeriodText(i, t); });
            form.addColor(volume->maColors().value(i), [volume, i](QRgb c) { volume->setMAColor(i, c); });
        }
    });
}

QWidget *volumeProfile(const IndicatorSettingsPanelContext &context)
{
    auto edit = makeEdit<VolumeProfileEdit>(context);
    auto *vp = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = VolumeProfileFields::Values;
    using F = VolumeProfileFields;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [vp, style](auto &form) {
        const auto &l = style->localizations();
        const V &v = vp->values();
        const auto percentRow = [&form, vp](const QString &label, double V::*field, double lower, double upper) {
            const QString range = QStringLiteral("%1-%2").arg(std::lround(lower * 100)).arg(std::lround(upper * 100));
            form.labeledInput(label, formatPercent(vp->values().*field), range,
                              [vp, field, lower, upper](const QString &t) {
                                  vp->setText(field, t, percentWithin(lower, upper));
                              },
                              IndicatorSettingsForm::Keyboard::unsignedDecimal, kPercent);
        };
        form.addTitle(l.volumeProfileGraph());
        form.labeledSelect(l.volumeProfileGraphStyle(),
                           {l.volumeProfileGraphBars(), l.volumeProfileGraphArea(), l.volumeProfileGraphBarsArea()},
                           int(v.graphStyle),
                           [vp](int i) { vp->edit([i](V &w) { w.graphStyle = VolumeProfileGraphStyle(i); }); });
        form.labeledSelect(l.volumeProfileHeightMode(),
                           {l.volumeProfileHeightFull(), l.volumeProfileHeightPriceScale()}, int(v.heightMode),
                           [vp](int i) { vp->edit([i](V &w) { w.heightMode = VolumeProfileHeightMode(i); }); });
        form.labeledInput(l.volumeProfileRows(), QString::number(v.rows), QStringLiteral("8-120"),
                          [vp](const QString &t) { vp->setText(&V::rows, t, parseInt); });
        percentRow(l.volumeProfileValueAreaPercent(), &V::valueAreaPercent, F::valueAreaMin, F::valueAreaMax);
        percentRow(l.volumeProfileMaxWidth(), &V::maxWidthRatio, F::maxWidthMin, F::maxWidthMax);
        percentRow(l.volumeProfileRowHeight(), &V::barHeightRatio, F::barHeightMin, F::barHeightMax);
        percentRow(l.volumeProfileOpacity(), &V::opacity, F::opacityMin, F::opacityMax);
        form.labeledSelect(l.volumeProfilePosition(), {l.volumeProfilePositionRight(), l.volumeProfilePositionLeft()},
                           v.alignRight ? 0 : 1, [vp](int i) { vp->edit([i](V &w) { w.alignRight = i == 0; }); });
        form.labeledSelect(l.volumeProfileDisplayMode(),
                           {l.volumeProfileDisplaySplit(), l.volumeProfileDisplayDominant()}, v.splitBullBear ? 0 : 1,
                           [vp](int i) { vp->edit([i](V &w) { w.splitBullBear = i == 0; }); });
        form.labeledCheck(l.volumeProfileShowValueArea(), v.showValueArea,
                          [vp](bool on) { vp->edit([on](V &w) { w.showValueArea = on; }); });
        form.addTitle(l.color());
        labeledColorRow(form, vp, l.upColor(), &V::upColor);
        labeledColorRow(form, vp, l.downColor(), &V::downColor);
        labeledColorRow(form, vp, l.volumeProfileAreaColor(), &V::areaColor);
        labeledColorRow(form, vp, l.volumeProfileValueAreaColor(), &V::valueAreaColor);
    });
}

QWidget *marketProfile(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<MarketProfileEdit>(rendererOf<MarketProfileRenderer>(context), context.onChanged);
    auto *mp = edit.get();
    const LumtraChartStyle *style = &context.style;
    using V = MarketProfileEdit::Values;
    return new IndicatorSettingsForm(std::move(edit), context.actions, context.style, [mp, style](auto &form) {
        const auto &l = style->localizations();
        const V &v = mp->values();
        using Keyboard = IndicatorSettingsForm::Keyboard;
        const auto select = [&form, mp](const QString &label, const QStringList &items, int current,
                                        std::function<void(V &, int)> set) {
            form.labeledSelect(label, items, current, [mp, set](int i) { mp->edit([&](V &w) { set(w, i); }); });
        };
        const auto color = [&form, mp](const QString &label, QRgb V::*field) {
            form.labeledColor(label, mp->values().*field, [mp, field](QRgb c) { mp->edit([&](V &w) { w.*field = c; }); });
        };
        form.addTitle(l.marketProfileSettings());
        select(l.marketProfileTpoStyle(), {l.marketProfileTpoLetters(), l.marketProfileTpoBlocks()}, int(v.tpoStyle),
               [](V &w, int i) { w.tpoStyle = MarketProfileTpoStyle(i); });
        select(l.marketProfileHeightMode(), {l.marketProfileHeightFull(), l.volumeProfileHeightPriceScale()},
               int(v.heightMode), [](V &w, int i) { w.heightMode = PriceProfileHeightMode(i); });
        form.labeledInput(l.marketProfileRows(), QString::number(v.rows), QStringLiteral("8-80"),
                          [mp](const QString &t) { mp->setRowsText(t); });
        form.labeledInput(l.marketProfilePeriodSize(), QString::number(v.periodSize), QStringLiteral("1-96"),
                          [mp](const QString &t) { mp->setPeriodSizeText(t); });
        form.labeledInput(l.marketProfileValueAreaPercent(), formatPercent(v.valueAreaPercent),
                          QStringLiteral("10-100"), [mp](const QString &t) { mp->setValueAreaText(t); },
                          Keyboard::unsignedDecimal, kPercent);
        form.labeledInput(l.marketProfileMaxWidth(), formatPercent(v.maxWidthRatio), QStringLiteral("5-55"),
                          [mp](const QString &t) { mp->setMaxWidthText(t); }, Keyboard::unsignedDecimal, kPercent);
        form.labeledInput(l.marketProfileCellSize(), formatNumber(v.cellSize), QStringLiteral("6-24"),
                          [mp](const QString &t) { mp->setCellSizeText(t); }, Keyboard::unsignedDecimal,
                          QStringLiteral("px"));
        form.labeledInput(l.marketProfileOpacity(), formatPercent(v.opacity), QStringLiteral("5-100"),
                          [mp](const QString &t) { mp->setOpacityText(t); }, Keyboard::unsignedDecimal, kPercent);
        select(l.marketProfilePosition(), {l.volumeProfilePositionRight(), l.volumeProfilePositionLeft()},
               v.alignRight ? 0 : 1, [](V &w, int i) { w.alignRight = i == 0; });
        if (mp->showsBlockRows())
            select(l.marketProfileColorMode(), {l.marketProfileColorByDirection(), l.marketProfileColorSingle()},
                   v.splitBullBear ? 0 : 1, [](V &w, int i) { w.splitBullBear = i == 0; });
        form.labeledCheck(l.marketProfileShowValueArea(), v.showValueArea,
                          [mp](bool on) { mp->edit([on](V &w) { w.showValueArea = on; }); });
        form.addTitle(l.color());
        if (mp->showsBlockRows() && v.splitBullBear) {
            color(l.marketProfileUpColor(), &V::upColor);
            color(l.marketProfileDownColor(), &V::downColor);
        } else if (mp->showsBlockRows()) {
            color(l.marketProfileBlockColor(), &V::cellColor);
        }
        color(l.marketProfileValueAreaColor(), &V::valueAreaColor);
    });
}

} // namespace IndicatorSettingsPanels
