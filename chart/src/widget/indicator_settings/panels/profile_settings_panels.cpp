// The panels of the volume pane and the two price profiles.
#include "chart/src/widget/indicator_settings/panels/indicator_settings_panels.h"

#include "chart/src/indicator_settings/renderer_fields_edit.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/indicator_settings/panels/panel_rows.h"

namespace IndicatorSettingsPanels {

namespace {

// Cell size and other pixel values: whole numbers without a point, else one decimal.
QString formatNumber(double value)
{
    return value == std::round(value) ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
}

} // namespace

QWidget *volume(const IndicatorSettingsPanelContext &context)
{
    auto edit = std::make_unique<VolumeEdit>(rendererOf<VolumeRenderer>(context), context.onChanged);
    return panelOf(context, std::move(edit), [](auto &form, VolumeEdit *volume, const LumtraChartLocalizations &l) {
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
    using V = VolumeProfileFields::Values;
    using F = VolumeProfileFields;
    return fieldsPanel<VolumeProfileEdit>(context, [](IndicatorSettingsForm &form, VolumeProfileEdit *vp,
                                                      const LumtraChartLocalizations &l) {
        const V &v = vp->values();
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
        percentRow(form, vp, l.volumeProfileValueAreaPercent(), &V::valueAreaPercent, F::valueAreaMin, F::valueAreaMax);
        percentRow(form, vp, l.volumeProfileMaxWidth(), &V::maxWidthRatio, F::maxWidthMin, F::maxWidthMax);
        percentRow(form, vp, l.volumeProfileRowHeight(), &V::barHeightRatio, F::barHeightMin, F::barHeightMax);
        percentRow(form, vp, l.volumeProfileOpacity(), &V::opacity, F::opacityMin, F::opacityMax);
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
    using V = MarketProfileFields::Values;
    using F = MarketProfileFields;
    return fieldsPanel<MarketProfileEdit>(context, [](IndicatorSettingsForm &form, MarketProfileEdit *mp,
                                                      const LumtraChartLocalizations &l) {
        const V &v = mp->values();
        using Keyboard = IndicatorSettingsForm::Keyboard;
        const auto select = [&form, mp](const QString &label, const QStringList &items, int current,
                                        std::function<void(V &, int)> set) {
            form.labeledSelect(label, items, current, [mp, set](int i) { mp->edit([&](V &w) { set(w, i); }); });
        };
        form.addTitle(l.marketProfileSettings());
        select(l.marketProfileTpoStyle(), {l.marketProfileTpoLetters(), l.marketProfileTpoBlocks()}, int(v.tpoStyle),
               [](V &w, int i) { w.tpoStyle = MarketProfileTpoStyle(i); });
        select(l.marketProfileHeightMode(), {l.marketProfileHeightFull(), l.volumeProfileHeightPriceScale()},
               int(v.heightMode), [](V &w, int i) { w.heightMode = MarketProfileHeightMode(i); });
        form.labeledInput(l.marketProfileRows(), QString::number(v.rows), QStringLiteral("8-80"),
                          [mp](const QString &t) { mp->setText(&V::rows, t, parseInt); });
        form.labeledInput(l.marketProfilePeriodSize(), QString::number(v.periodSize), QStringLiteral("1-96"),
                          [mp](const QString &t) { mp->setText(&V::periodSize, t, parseInt); });
        percentRow(form, mp, l.marketProfileValueAreaPercent(), &V::valueAreaPercent, F::valueAreaMin, F::valueAreaMax);
        percentRow(form, mp, l.marketProfileMaxWidth(), &V::maxWidthRatio, F::maxWidthMin, F::maxWidthMax);
        form.labeledInput(
            l.marketProfileCellSize(), formatNumber(v.cellSize), QStringLiteral("6-24"),
            [mp](const QString &t) { mp->setText(&V::cellSize, t, parseDouble); }, Keyboard::unsignedDecimal,
            QStringLiteral("px"));
        percentRow(form, mp, l.marketProfileOpacity(), &V::opacity, F::opacityMin, F::opacityMax);
        select(l.marketProfilePosition(), {l.volumeProfilePositionRight(), l.volumeProfilePositionLeft()},
               v.alignRight ? 0 : 1, [](V &w, int i) { w.alignRight = i == 0; });
        if (F::showsBlockRows(v))
            select(l.marketProfileColorMode(), {l.marketProfileColorByDirection(), l.marketProfileColorSingle()},
                   v.splitBullBear ? 0 : 1, [](V &w, int i) { w.splitBullBear = i == 0; });
        form.labeledCheck(l.marketProfileShowValueArea(), v.showValueArea,
                          [mp](bool on) { mp->edit([on](V &w) { w.showValueArea = on; }); });
        form.addTitle(l.color());
        if (F::showsBlockRows(v) && v.splitBullBear) {
            labeledColorRow(form, mp, l.marketProfileUpColor(), &V::upColor);
            labeledColorRow(form, mp, l.marketProfileDownColor(), &V::downColor);
        } else if (F::showsBlockRows(v)) {
            labeledColorRow(form, mp, l.marketProfileBlockColor(), &V::cellColor);
        }
        labeledColorRow(form, mp, l.marketProfileValueAreaColor(), &V::valueAreaColor);
    });
}

} // namespace IndicatorSettingsPanels
