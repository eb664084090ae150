#include "chart/src/localization/lumtra_chart_en_localizations.h"

#include <QHash>

const LumtraChartEnLocalizations &LumtraChartEnLocalizations::instance()
{
    static const LumtraChartEnLocalizations table;
    return table;
}

QString LumtraChartEnLocalizations::loadingHistory() const
{
    return QStringLiteral("Loading history...");
}
QString LumtraChartEnLocalizations::styleNotImplemented() const
{
    return QStringLiteral("Style Not Implemented");
}
QString LumtraChartEnLocalizations::renderError() const
{
    return QStringLiteral("Render Error");
}
QString LumtraChartEnLocalizations::localTimeZoneLabel() const
{
    return QStringLiteral("Local");
}
QString LumtraChartEnLocalizations::open() const
{
    return QStringLiteral("O");
}
QString LumtraChartEnLocalizations::high() const
{
    return QStringLiteral("H");
}
QString LumtraChartEnLocalizations::low() const
{
    return QStringLiteral("L");
}
QString LumtraChartEnLocalizations::close() const
{
    return QStringLiteral("C");
}
QString LumtraChartEnLocalizations::volume() const
{
    return QStringLiteral("Volume");
}
QString LumtraChartEnLocalizations::entryPricePrefix() const
{
    return QStringLiteral("Entry");
}
QString LumtraChartEnLocalizations::takeProfitPrefix() const
{
    return QStringLiteral("TP");
}
QString LumtraChartEnLocalizations::stopLossPrefix() const
{
    return QStringLiteral("SL");
}
QString LumtraChartEnLocalizations::trigger() const
{
    return QStringLiteral("Trigger");
}
QString LumtraChartEnLocalizations::depthTooltip() const
{
    return QStringLiteral("Depth");
}
QString LumtraChartEnLocalizations::quickTradeTooltip() const
{
    return QStringLiteral("Quick trade");
}
QString LumtraChartEnLocalizations::perpetual() const
{
    return QStringLiteral("Perp");
}
QString LumtraChartEnLocalizations::buy() const
{
    return QStringLiteral("Buy");
}
QString LumtraChartEnLocalizations::sell() const
{
    return QStringLiteral("Sell");
}
QString LumtraChartEnLocalizations::amountHint() const
{
    return QStringLiteral("0.0");
}
QString LumtraChartEnLocalizations::settings() const
{
    return QStringLiteral("Settings");
}
QString LumtraChartEnLocalizations::deleteAction() const
{
    return QStringLiteral("Delete");
}
QString LumtraChartEnLocalizations::maximize() const
{
    return QStringLiteral("Maximize");
}
QString LumtraChartEnLocalizations::restore() const
{
    return QStringLiteral("Restore");
}
QString LumtraChartEnLocalizations::moveUp() const
{
    return QStringLiteral("Move up");
}
QString LumtraChartEnLocalizations::hide() const
{
    return QStringLiteral("Hide");
}
QString LumtraChartEnLocalizations::show() const
{
    return QStringLiteral("Show");
}
QString LumtraChartEnLocalizations::expand() const
{
    return QStringLiteral("Expand");
}
QString LumtraChartEnLocalizations::collapse() const
{
    return QStringLiteral("Collapse");
}
QString LumtraChartEnLocalizations::lineStyleSolid() const
{
    return QStringLiteral("Line");
}
QString LumtraChartEnLocalizations::lineStyleDashed() const
{
    return QStringLiteral("Dashed line");
}
QString LumtraChartEnLocalizations::lineStyleDotted() const
{
    return QStringLiteral("Dotted line");
}
QString LumtraChartEnLocalizations::indicatorNoConfigurableItems() const
{
    return QStringLiteral("This indicator has no configurable options");
}
QString LumtraChartEnLocalizations::resetDefaults() const
{
    return QStringLiteral("Reset");
}
QString LumtraChartEnLocalizations::confirm() const
{
    return QStringLiteral("Confirm");
}
QString LumtraChartEnLocalizations::closeAction() const
{
    return QStringLiteral("Close");
}
QString LumtraChartEnLocalizations::selectColor() const
{
    return QStringLiteral("Select color");
}
QString LumtraChartEnLocalizations::color() const
{
    return QStringLiteral("Color");
}
QString LumtraChartEnLocalizations::period() const
{
    return QStringLiteral("Period");
}
QString LumtraChartEnLocalizations::priceSourceOpen() const
{
    return QStringLiteral("Open");
}
QString LumtraChartEnLocalizations::priceSourceHigh() const
{
    return QStringLiteral("High");
}
QString LumtraChartEnLocalizations::priceSourceLow() const
{
    return QStringLiteral("Low");
}
QString LumtraChartEnLocalizations::priceSourceClose() const
{
    return QStringLiteral("Close");
}
QString LumtraChartEnLocalizations::bandWidth() const
{
    return QStringLiteral("Band Width");
}
QString LumtraChartEnLocalizations::background() const
{
    return QStringLiteral("Background");
}
QString LumtraChartEnLocalizations::calculationPeriod() const
{
    return QStringLiteral("Calculation Period");
}
QString LumtraChartEnLocalizations::movingAveragePeriod1() const
{
    return QStringLiteral("Moving Avg Period 1");
}
QString LumtraChartEnLocalizations::movingAveragePeriod2() const
{
    return QStringLiteral("Moving Avg Period 2");
}
QString LumtraChartEnLocalizations::fastPeriod() const
{
    return QStringLiteral("Fast Period");
}
QString LumtraChartEnLocalizations::slowPeriod() const
{
    return QStringLiteral("Slow Period");
}
QString LumtraChartEnLocalizations::signalPeriod() const
{
    return QStringLiteral("Signal Period");
}
QString LumtraChartEnLocalizations::dataType() const
{
    return QStringLiteral("Data Type");
}
QString LumtraChartEnLocalizations::start() const
{
    return QStringLiteral("Start");
}
QString LumtraChartEnLocalizations::maximum() const
{
    return QStringLiteral("Max");
}
QString LumtraChartEnLocalizations::multiplier() const
{
    return QStringLiteral("Multiplier");
}
QString LumtraChartEnLocalizations::upColor() const
{
    return QStringLiteral("Up Color");
}
QString LumtraChartEnLocalizations::downColor() const
{
    return QStringLiteral("Down Color");
}
QString LumtraChartEnLocalizations::upBackground() const
{
    return QStringLiteral("Up Background");
}
QString LumtraChartEnLocalizations::downBackground() const
{
    return QStringLiteral("Down Background");
}
QString LumtraChartEnLocalizations::solid() const
{
    return QStringLiteral("Solid");
}
QString LumtraChartEnLocalizations::hollow() const
{
    return QStringLiteral("Hollow");
}
QString LumtraChartEnLocalizations::longLabel() const
{
    return QStringLiteral("Long");
}
QString LumtraChartEnLocalizations::shortLabel() const
{
    return QStringLiteral("Short");
}
QString LumtraChartEnLocalizations::volumeProfileGraph() const
{
    return QStringLiteral("Graph");
}
QString LumtraChartEnLocalizations::volumeProfileGraphStyle() const
{
    return QStringLiteral("Graph Type");
}
QString LumtraChartEnLocalizations::volumeProfileGraphBars() const
{
    return QStringLiteral("Bars");
}
QString LumtraChartEnLocalizations::volumeProfileGraphArea() const
{
    return QStringLiteral("Area");
}
QString LumtraChartEnLocalizations::volumeProfileGraphBarsArea() const
{
    return QStringLiteral("Bars + Area");
}
QString LumtraChartEnLocalizations::volumeProfileDisplayMode() const
{
    return QStringLiteral("Display");
}
QString LumtraChartEnLocalizations::volumeProfileDisplaySplit() const
{
    return QStringLiteral("Split Up/Down");
}
QString LumtraChartEnLocalizations::volumeProfileDisplayDominant() const
{
    return QStringLiteral("Dominant Side");
}
QString LumtraChartEnLocalizations::volumeProfileHeightMode() const
{
    return QStringLiteral("Height Range");
}
QString LumtraChartEnLocalizations::volumeProfileHeightFull() const
{
    return QStringLiteral("Full Chart");
}
QString LumtraChartEnLocalizations::volumeProfileHeightPriceScale() const
{
    return QStringLiteral("Price Scale");
}
QString LumtraChartEnLocalizations::volumeProfilePosition() const
{
    return QStringLiteral("Position");
}
QString LumtraChartEnLocalizations::volumeProfilePositionLeft() const
{
    return QStringLiteral("Left");
}
QString LumtraChartEnLocalizations::volumeProfilePositionRight() const
{
    return QStringLiteral("Right");
}
QString LumtraChartEnLocalizations::volumeProfileRows() const
{
    return QStringLiteral("Rows");
}
QString LumtraChartEnLocalizations::volumeProfileRowHeight() const
{
    return QStringLiteral("Row Height");
}
QString LumtraChartEnLocalizations::volumeProfileMaxWidth() const
{
    return QStringLiteral("Max Width");
}
QString LumtraChartEnLocalizations::volumeProfileOpacity() const
{
    return QStringLiteral("Opacity");
}
QString LumtraChartEnLocalizations::volumeProfileShowValueArea() const
{
    return QStringLiteral("Show Value Area");
}
QString LumtraChartEnLocalizations::volumeProfileValueAreaPercent() const
{
    return QStringLiteral("Value Area");
}
QString LumtraChartEnLocalizations::volumeProfileValueAreaColor() const
{
    return QStringLiteral("Value Area Color");
}
QString LumtraChartEnLocalizations::volumeProfileAreaColor() const
{
    return QStringLiteral("Area Color");
}
QString LumtraChartEnLocalizations::marketProfileSettings() const
{
    return QStringLiteral("TPO Profile");
}
QString LumtraChartEnLocalizations::marketProfileTpoStyle() const
{
    return QStringLiteral("TPO Style");
}
QString LumtraChartEnLocalizations::marketProfileTpoLetters() const
{
    return QStringLiteral("Letters");
}
QString LumtraChartEnLocalizations::marketProfileTpoBlocks() const
{
    return QStringLiteral("Blocks");
}
QString LumtraChartEnLocalizations::marketProfileHeightMode() const
{
    return QStringLiteral("TPO Height");
}
QString LumtraChartEnLocalizations::marketProfileHeightFull() const
{
    return QStringLiteral("Full Profile");
}
QString LumtraChartEnLocalizations::marketProfileColorMode() const
{
    return QStringLiteral("Block Colors");
}
QString LumtraChartEnLocalizations::marketProfileColorByDirection() const
{
    return QStringLiteral("Up/Down");
}
QString LumtraChartEnLocalizations::marketProfileColorSingle() const
{
    return QStringLiteral("Single Color");
}
QString LumtraChartEnLocalizations::marketProfileUpColor() const
{
    return QStringLiteral("Up Block Color");
}
QString LumtraChartEnLocalizations::marketProfileDownColor() const
{
    return QStringLiteral("Down Block Color");
}
QString LumtraChartEnLocalizations::marketProfileBlockColor() const
{
    return QStringLiteral("Block Color");
}
QString LumtraChartEnLocalizations::marketProfileRows() const
{
    return QStringLiteral("Price Rows");
}
QString LumtraChartEnLocalizations::marketProfilePeriodSize() const
{
    return QStringLiteral("Candles / TPO");
}
QString LumtraChartEnLocalizations::marketProfileCellSize() const
{
    return QStringLiteral("Cell Size");
}
QString LumtraChartEnLocalizations::marketProfileMaxWidth() const
{
    return QStringLiteral("TPO Max Width");
}
QString LumtraChartEnLocalizations::marketProfileOpacity() const
{
    return QStringLiteral("TPO Opacity");
}
QString LumtraChartEnLocalizations::marketProfilePosition() const
{
    return QStringLiteral("TPO Position");
}
QString LumtraChartEnLocalizations::marketProfileShowValueArea() const
{
    return QStringLiteral("Show TPO Value Area");
}
QString LumtraChartEnLocalizations::marketProfileValueAreaPercent() const
{
    return QStringLiteral("TPO Value Area");
}
QString LumtraChartEnLocalizations::marketProfileValueAreaColor() const
{
    return QStringLiteral("TPO Value Area Color");
}

QStringList LumtraChartEnLocalizations::monthShortNames() const
{
    static const QStringList names = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
    };
    return names;
}

QString LumtraChartEnLocalizations::indicatorDisplayName(const QString &indicatorKey) const
{
    if (indicatorKey == QLatin1String("DonChian"))
        return QStringLiteral("Donchian");
    return indicatorKey;
}

std::optional<QString> LumtraChartEnLocalizations::indicatorSubtitle(const QString &indicatorKey) const
{
    static const QHash<QString, QString> subtitles = {
        {QStringLiteral("MA"), QStringLiteral("Moving Average")},
        {QStringLiteral("EMA"), QStringLiteral("Exponential Moving Average")},
        {QStringLiteral("WMA"), QStringLiteral("Weighted Moving Average")},
        {QStringLiteral("BOLL"), QStringLiteral("Bollinger Bands")},
        {QStringLiteral("MACD"), QStringLiteral("Moving Average Convergence Divergence")},
        {QStringLiteral("RSI"), QStringLiteral("Relative Strength Index")},
        {QStringLiteral("MFI"), QStringLiteral("Money Flow Index")},
        {QStringLiteral("KDJ"), QStringLiteral("Stochastic KDJ")},
        {QStringLiteral("ATR"), QStringLiteral("Average True Range")},
        {QStringLiteral("CCI"), QStringLiteral("Commodity Channel Index")},
        {QStringLiteral("DonChian"), QStringLiteral("Donchian Channel")},
        {QStringLiteral("SAR"), QStringLiteral("Parabolic SAR")},
        {QStringLiteral("SuperTrend"), QStringLiteral("SuperTrend")},
        {QStringLiteral("OBV"), QStringLiteral("On Balance Volume")},
        {QStringLiteral("VWAP"), QStringLiteral("Volume Weighted Average Price")},
        {QStringLiteral("Volume Profile"), QStringLiteral("Visible Range Volume Profile")},
        {QStringLiteral("Market Profile"), QStringLiteral("Time Price Opportunity Profile")},
    };
    const auto found = subtitles.constFind(indicatorKey);
    if (found == subtitles.constEnd())
        return std::nullopt;
    return *found;
}
