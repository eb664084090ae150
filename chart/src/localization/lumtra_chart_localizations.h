#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Every text the chart module shows. The application hands one table to the
// chart inside its style; the module never reads the application's own
// translation tables.
class LumtraChartLocalizations {
public:
    virtual ~LumtraChartLocalizations() = default;

    virtual QString loadingHistory() const = 0;
    virtual QString styleNotImplemented() const = 0;
    virtual QString renderError() const = 0;
    virtual QString localTimeZoneLabel() const = 0;
    virtual QString open() const = 0;
    virtual QString high() const = 0;
    virtual QString low() const = 0;
    virtual QString close() const = 0;
    virtual QString volume() const = 0;
    virtual QString entryPricePrefix() const = 0;
    virtual QString takeProfitPrefix() const = 0;
    virtual QString stopLossPrefix() const = 0;
    virtual QString trigger() const = 0;
    virtual QString depthTooltip() const = 0;
    virtual QString quickTradeTooltip() const = 0;
    virtual QString perpetual() const = 0;
    virtual QString buy() const = 0;
    virtual QString sell() const = 0;
    virtual QString amountHint() const = 0;
    virtual QString settings() const = 0;
    virtual QString deleteAction() const = 0;
    virtual QString maximize() const = 0;
    virtual QString restore() const = 0;
    virtual QString moveUp() const = 0;
    virtual QString hide() const = 0;
    virtual QString show() const = 0;
    virtual QString expand() const = 0;
    virtual QString collapse() const = 0;
    virtual QString lineStyleSolid() const = 0;
    virtual QString lineStyleDashed() const = 0;
    virtual QString lineStyleDotted() const = 0;
    virtual QString indicatorNoConfigurableItems() const = 0;
    virtual QString resetDefaults() const = 0;
    virtual QString confirm() const = 0;
    virtual QString closeAction() const = 0;
    virtual QString selectColor() const = 0;
    virtual QString color() const = 0;
    virtual QString period() const = 0;
    virtual QString priceSourceOpen() const = 0;
    virtual QString priceSourceHigh() const = 0;
    virtual QString priceSourceLow() const = 0;
    virtual QString priceSourceClose() const = 0;
    virtual QString bandWidth() const = 0;
    virtual QString background() const = 0;
    virtual QString calculationPeriod() const = 0;
    virtual QString movingAveragePeriod1() const = 0;
    virtual QString movingAveragePeriod2() const = 0;
    virtual QString fastPeriod() const = 0;
    virtual QString slowPeriod() const = 0;
    virtual QString signalPeriod() const = 0;
    virtual QString dataType() const = 0;
    virtual QString start() const = 0;
    virtual QString maximum() const = 0;
    virtual QString multiplier() const = 0;
    virtual QString upColor() const = 0;
    virtual QString downColor() const = 0;
    virtual QString upBackground() const = 0;
    virtual QString downBackground() const = 0;
    virtual QString solid() const = 0;
    virtual QString hollow() const = 0;
    virtual QString longLabel() const = 0;
    virtual QString shortLabel() const = 0;
    virtual QString volumeProfileGraph() const = 0;
    virtual QString volumeProfileGraphStyle() const = 0;
    virtual QString volumeProfileGraphBars() const = 0;
    virtual QString volumeProfileGraphArea() const = 0;
    virtual QString volumeProfileGraphBarsArea() const = 0;
    virtual QString volumeProfileDisplayMode() const = 0;
    virtual QString volumeProfileDisplaySplit() const = 0;
    virtual QString volumeProfileDisplayDominant() const = 0;
    virtual QString volumeProfileHeightMode() const = 0;
    virtual QString volumeProfileHeightFull() const = 0;
    virtual QString volumeProfileHeightPriceScale() const = 0;
    virtual QString volumeProfilePosition() const = 0;
    virtual QString volumeProfilePositionLeft() const = 0;
    virtual QString volumeProfilePositionRight() const = 0;
    virtual QString volumeProfileRows() const = 0;
    virtual QString volumeProfileRowHeight() const = 0;
    virtual QString volumeProfileMaxWidth() const = 0;
    virtual QString volumeProfileOpacity() const = 0;
    virtual QString volumeProfileShowValueArea() const = 0;
    virtual QString volumeProfileValueAreaPercent() const = 0;
    virtual QString volumeProfileValueAreaColor() const = 0;
    virtual QString volumeProfileAreaColor() const = 0;
    virtual QString marketProfileSettings() const = 0;
    virtual QString marketProfileTpoStyle() const = 0;
    virtual QString marketProfileTpoLetters() const = 0;
    virtual QString marketProfileTpoBlocks() const = 0;
    virtual QString marketProfileHeightMode() const = 0;
    virtual QString marketProfileHeightFull() const = 0;
    virtual QString marketProfileColorMode() const = 0;
    virtual QString marketProfileColorByDirection() const = 0;
    virtual QString marketProfileColorSingle() const = 0;
    virtual QString marketProfileUpColor() const = 0;
    virtual QString marketProfileDownColor() const = 0;
    virtual QString marketProfileBlockColor() const = 0;
    virtual QString marketProfileRows() const = 0;
    virtual QString marketProfilePeriodSize() const = 0;
    virtual QString marketProfileCellSize() const = 0;
    virtual QString marketProfileMaxWidth() const = 0;
    virtual QString marketProfileOpacity() const = 0;
    virtual QString marketProfilePosition() const = 0;
    virtual QString marketProfileShowValueArea() const = 0;
    virtual QString marketProfileValueAreaPercent() const = 0;
    virtual QString marketProfileValueAreaColor() const = 0;

    // The twelve month abbreviations, January first.
    virtual QStringList monthShortNames() const = 0;
    // Name shown for an indicator key in headers and dialogs.
    virtual QString indicatorDisplayName(const QString &indicatorKey) const = 0;
    // Long name under the settings dialog title; none for unknown keys.
    virtual std::optional<QString> indicatorSubtitle(const QString &indicatorKey) const = 0;
    // Text of the placeholder drawn where the main series cannot be painted.
    virtual QString chartPlaceholder(const QString &styleName) const;
    // Label of a line-width choice: the number followed by "px".
    virtual QString lineWidthValue(int width) const;

    // The table for a locale name such as "zh_CN", "zh-Hant" or "en_US":
    // Chinese when the language code is zh in any letter case, else English.
    static const LumtraChartLocalizations &forLocaleName(const QString &localeName);
};
