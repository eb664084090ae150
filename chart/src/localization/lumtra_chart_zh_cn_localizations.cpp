#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"

#include <QHash>

const LumtraChartZhCnLocalizations &LumtraChartZhCnLocalizations::instance()
{
    static const LumtraChartZhCnLocalizations table;
    return table;
}

QString LumtraChartZhCnLocalizations::loadingHistory() const
{
    return QStringLiteral("正在加载历史 K 线...");
}
QString LumtraChartZhCnLocalizations::styleNotImplemented() const
{
    return QStringLiteral("图表样式未实现");
}
QString LumtraChartZhCnLocalizations::renderError() const
{
    return QStringLiteral("渲染错误");
}
QString LumtraChartZhCnLocalizations::localTimeZoneLabel() const
{
    return QStringLiteral("本地");
}
QString LumtraChartZhCnLocalizations::open() const
{
    return QStringLiteral("开");
}
QString LumtraChartZhCnLocalizations::high() const
{
    return QStringLiteral("高");
}
QString LumtraChartZhCnLocalizations::low() const
{
    return QStringLiteral("低");
}
QString LumtraChartZhCnLocalizations::close() const
{
    return QStringLiteral("收");
}
QString LumtraChartZhCnLocalizations::volume() const
{
    return QStringLiteral("成交量");
}
QString LumtraChartZhCnLocalizations::entryPricePrefix() const
{
    return QStringLiteral("开仓价");
}
QString LumtraChartZhCnLocalizations::takeProfitPrefix() const
{
    return QStringLiteral("止盈");
}
QString LumtraChartZhCnLocalizations::stopLossPrefix() const
{
    return QStringLiteral("止损");
}
QString LumtraChartZhCnLocalizations::trigger() const
{
    return QStringLiteral("触发价");
}
QString LumtraChartZhCnLocalizations::depthTooltip() const
{
    return QStringLiteral("交易深度");
}
QString LumtraChartZhCnLocalizations::quickTradeTooltip() const
{
    return QStringLiteral("一键交易");
}
QString LumtraChartZhCnLocalizations::perpetual() const
{
    return QStringLiteral("永续");
}
QString LumtraChartZhCnLocalizations::buy() const
{
    return QStringLiteral("买入");
}
QString LumtraChartZhCnLocalizations::sell() const
{
    return QStringLiteral("卖出");
}
QString LumtraChartZhCnLocalizations::amountHint() const
{
    return QStringLiteral("0.0");
}
QString LumtraChartZhCnLocalizations::settings() const
{
    return QStringLiteral("设置");
}
QString LumtraChartZhCnLocalizations::deleteAction() const
{
    return QStringLiteral("删除");
}
QString LumtraChartZhCnLocalizations::maximize() const
{
    return QStringLiteral("最大化");
}
QString LumtraChartZhCnLocalizations::restore() const
{
    return QStringLiteral("还原");
}
QString LumtraChartZhCnLocalizations::moveUp() const
{
    return QStringLiteral("上移");
}
QString LumtraChartZhCnLocalizations::hide() const
{
    return QStringLiteral("隐藏");
}
QString LumtraChartZhCnLocalizations::show() const
{
    return QStringLiteral("显示");
}
QString LumtraChartZhCnLocalizations::expand() const
{
    return QStringLiteral("展开");
}
QString LumtraChartZhCnLocalizations::collapse() const
{
    return QStringLiteral("收起");
}
QString LumtraChartZhCnLocalizations::lineStyleSolid() const
{
    return QStringLiteral("实线");
}
QString LumtraChartZhCnLocalizations::lineStyleDashed() const
{
    return QStringLiteral("虚线");
}
QString LumtraChartZhCnLocalizations::lineStyleDotted() const
{
    return QStringLiteral("点线");
}
QString LumtraChartZhCnLocalizations::indicatorNoConfigurableItems() const
{
    return QStringLiteral("该指标暂无可配置项");
}
QString LumtraChartZhCnLocalizations::resetDefaults() const
{
    return QStringLiteral("恢复默认");
}
QString LumtraChartZhCnLocalizations::confirm() const
{
    return QStringLiteral("确认");
}
QString LumtraChartZhCnLocalizations::closeAction() const
{
    return QStringLiteral("关闭");
}
QString LumtraChartZhCnLocalizations::selectColor() const
{
    return QStringLiteral("选择颜色");
}
QString LumtraChartZhCnLocalizations::color() const
{
    return QStringLiteral("颜色");
}
QString LumtraChartZhCnLocalizations::period() const
{
    return QStringLiteral("周期");
}
QString LumtraChartZhCnLocalizations::priceSourceOpen() const
{
    return QStringLiteral("开盘价");
}
QString LumtraChartZhCnLocalizations::priceSourceHigh() const
{
    return QStringLiteral("最高价");
}
QString LumtraChartZhCnLocalizations::priceSourceLow() const
{
    return QStringLiteral("最低价");
}
QString LumtraChartZhCnLocalizations::priceSourceClose() const
{
    return QStringLiteral("收盘价");
}
QString LumtraChartZhCnLocalizations::bandWidth() const
{
    return QStringLiteral("带宽");
}
QString LumtraChartZhCnLocalizations::background() const
{
    return QStringLiteral("背景");
}
QString LumtraChartZhCnLocalizations::calculationPeriod() const
{
    return QStringLiteral("计算周期");
}
QString LumtraChartZhCnLocalizations::movingAveragePeriod1() const
{
    return QStringLiteral("移动平均周期1");
}
QString LumtraChartZhCnLocalizations::movingAveragePeriod2() const
{
    return QStringLiteral("移动平均周期2");
}
QString LumtraChartZhCnLocalizations::fastPeriod() const
{
    return QStringLiteral("快线周期");
}
QString LumtraChartZhCnLocalizations::slowPeriod() const
{
    return QStringLiteral("慢线周期");
}
QString LumtraChartZhCnLocalizations::signalPeriod() const
{
    return QStringLiteral("信号周期");
}
QString LumtraChartZhCnLocalizations::dataType() const
{
    return QStringLiteral("数据类型");
}
QString LumtraChartZhCnLocalizations::start() const
{
    return QStringLiteral("开始");
}
QString LumtraChartZhCnLocalizations::maximum() const
{
    return QStringLiteral("最大");
}
QString LumtraChartZhCnLocalizations::multiplier() const
{
    return QStringLiteral("倍数");
}
QString LumtraChartZhCnLocalizations::upColor() const
{
    return QStringLiteral("上升颜色");
}
QString LumtraChartZhCnLocalizations::downColor() const
{
    return QStringLiteral("下降颜色");
}
QString LumtraChartZhCnLocalizations::upBackground() const
{
    return QStringLiteral("上升背景");
}
QString LumtraChartZhCnLocalizations::downBackground() const
{
    return QStringLiteral("下降背景");
}
QString LumtraChartZhCnLocalizations::solid() const
{
    return QStringLiteral("实心");
}
QString LumtraChartZhCnLocalizations::hollow() const
{
    return QStringLiteral("空心");
}
QString LumtraChartZhCnLocalizations::longLabel() const
{
    return QStringLiteral("多头");
}
QString LumtraChartZhCnLocalizations::shortLabel() const
{
    return QStringLiteral("空头");
}
QString LumtraChartZhCnLocalizations::volumeProfileGraph() const
{
    return QStringLiteral("图形");
}
QString LumtraChartZhCnLocalizations::volumeProfileGraphStyle() const
{
    return QStringLiteral("图形类型");
}
QString LumtraChartZhCnLocalizations::volumeProfileGraphBars() const
{
    return QStringLiteral("柱体");
}
QString LumtraChartZhCnLocalizations::volumeProfileGraphArea() const
{
    return QStringLiteral("面积");
}
QString LumtraChartZhCnLocalizations::volumeProfileGraphBarsArea() const
{
    return QStringLiteral("柱体 + 面积");
}
QString LumtraChartZhCnLocalizations::volumeProfileDisplayMode() const
{
    return QStringLiteral("显示方式");
}
QString LumtraChartZhCnLocalizations::volumeProfileDisplaySplit() const
{
    return QStringLiteral("多空拆分");
}
QString LumtraChartZhCnLocalizations::volumeProfileDisplayDominant() const
{
    return QStringLiteral("主导方向");
}
QString LumtraChartZhCnLocalizations::volumeProfileHeightMode() const
{
    return QStringLiteral("高度范围");
}
QString LumtraChartZhCnLocalizations::volumeProfileHeightFull() const
{
    return QStringLiteral("占满图表");
}
QString LumtraChartZhCnLocalizations::volumeProfileHeightPriceScale() const
{
    return QStringLiteral("价格轴对齐");
}
QString LumtraChartZhCnLocalizations::volumeProfilePosition() const
{
    return QStringLiteral("位置");
}
QString LumtraChartZhCnLocalizations::volumeProfilePositionLeft() const
{
    return QStringLiteral("左侧");
}
QString LumtraChartZhCnLocalizations::volumeProfilePositionRight() const
{
    return QStringLiteral("右侧");
}
QString LumtraChartZhCnLocalizations::volumeProfileRows() const
{
    return QStringLiteral("行数");
}
QString LumtraChartZhCnLocalizations::volumeProfileRowHeight() const
{
    return QStringLiteral("柱体高度");
}
QString LumtraChartZhCnLocalizations::volumeProfileMaxWidth() const
{
    return QStringLiteral("最大宽度");
}
QString LumtraChartZhCnLocalizations::volumeProfileOpacity() const
{
    return QStringLiteral("透明度");
}
QString LumtraChartZhCnLocalizations::volumeProfileShowValueArea() const
{
    return QStringLiteral("显示价值区域");
}
QString LumtraChartZhCnLocalizations::volumeProfileValueAreaPercent() const
{
    return QStringLiteral("价值区域");
}
QString LumtraChartZhCnLocalizations::volumeProfileValueAreaColor() const
{
    return QStringLiteral("价值区域颜色");
}
QString LumtraChartZhCnLocalizations::volumeProfileAreaColor() const
{
    return QStringLiteral("面积颜色");
}
QString LumtraChartZhCnLocalizations::marketProfileSettings() const
{
    return QStringLiteral("TPO轮廓");
}
QString LumtraChartZhCnLocalizations::marketProfileTpoStyle() const
{
    return QStringLiteral("TPO样式");
}
QString LumtraChartZhCnLocalizations::marketProfileTpoLetters() const
{
    return QStringLiteral("字母");
}
QString LumtraChartZhCnLocalizations::marketProfileTpoBlocks() const
{
    return QStringLiteral("小方块");
}
QString LumtraChartZhCnLocalizations::marketProfileHeightMode() const
{
    return QStringLiteral("TPO高度范围");
}
QString LumtraChartZhCnLocalizations::marketProfileHeightFull() const
{
    return QStringLiteral("完整轮廓");
}
QString LumtraChartZhCnLocalizations::marketProfileColorMode() const
{
    return QStringLiteral("方块颜色");
}
QString LumtraChartZhCnLocalizations::marketProfileColorByDirection() const
{
    return QStringLiteral("按涨跌");
}
QString LumtraChartZhCnLocalizations::marketProfileColorSingle() const
{
    return QStringLiteral("单色");
}
QString LumtraChartZhCnLocalizations::marketProfileUpColor() const
{
    return QStringLiteral("上涨方块颜色");
}
QString LumtraChartZhCnLocalizations::marketProfileDownColor() const
{
    return QStringLiteral("下跌方块颜色");
}
QString LumtraChartZhCnLocalizations::marketProfileBlockColor() const
{
    return QStringLiteral("方块颜色");
}
QString LumtraChartZhCnLocalizations::marketProfileRows() const
{
    return QStringLiteral("价格行数");
}
QString LumtraChartZhCnLocalizations::marketProfilePeriodSize() const
{
    return QStringLiteral("每字符K线数");
}
QString LumtraChartZhCnLocalizations::marketProfileCellSize() const
{
    return QStringLiteral("单元大小");
}
QString LumtraChartZhCnLocalizations::marketProfileMaxWidth() const
{
    return QStringLiteral("TPO最大宽度");
}
QString LumtraChartZhCnLocalizations::marketProfileOpacity() const
{
    return QStringLiteral("TPO透明度");
}
QString LumtraChartZhCnLocalizations::marketProfilePosition() const
{
    return QStringLiteral("TPO位置");
}
QString LumtraChartZhCnLocalizations::marketProfileShowValueArea() const
{
    return QStringLiteral("显示TPO价值区域");
}
QString LumtraChartZhCnLocalizations::marketProfileValueAreaPercent() const
{
    return QStringLiteral("TPO价值区域");
}
QString LumtraChartZhCnLocalizations::marketProfileValueAreaColor() const
{
    return QStringLiteral("TPO价值区域颜色");
}

QStringList LumtraChartZhCnLocalizations::monthShortNames() const
{
    QStringList names;
    names.reserve(12);
    for (int month = 1; month <= 12; ++month)
        names.append(QString::number(month) + QStringLiteral("月"));
    return names;
}

QString LumtraChartZhCnLocalizations::indicatorDisplayName(const QString &indicatorKey) const
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("Volume"), QStringLiteral("成交量")},
        {QStringLiteral("Volume Profile"), QStringLiteral("成交量分布")},
        {QStringLiteral("Market Profile"), QStringLiteral("市场轮廓")},
        {QStringLiteral("DonChian"), QStringLiteral("Donchian")},
    };
    return names.value(indicatorKey, indicatorKey);
}

std::optional<QString> LumtraChartZhCnLocalizations::indicatorSubtitle(const QString &indicatorKey) const
{
    static const QHash<QString, QString> subtitles = {
        {QStringLiteral("MA"), QStringLiteral("移动平均")},
        {QStringLiteral("EMA"), QStringLiteral("指数移动平均")},
        {QStringLiteral("WMA"), QStringLiteral("加权移动平均")},
        {QStringLiteral("BOLL"), QStringLiteral("布林带")},
        {QStringLiteral("MACD"), QStringLiteral("平滑异同移动平均")},
        {QStringLiteral("RSI"), QStringLiteral("相对强弱指数")},
        {QStringLiteral("MFI"), QStringLiteral("资金流量指数")},
        {QStringLiteral("KDJ"), QStringLiteral("随机指标 KDJ")},
        {QStringLiteral("ATR"), QStringLiteral("平均真实波幅")},
        {QStringLiteral("CCI"), QStringLiteral("顺势指标")},
        {QStringLiteral("DonChian"), QStringLiteral("唐奇安通道")},
        {QStringLiteral("SAR"), QStringLiteral("抛物线 SAR")},
        {QStringLiteral("SuperTrend"), QStringLiteral("超级趋势")},
        {QStringLiteral("OBV"), QStringLiteral("能量潮")},
        {QStringLiteral("VWAP"), QStringLiteral("成交量加权平均价")},
        {QStringLiteral("Volume Profile"), QStringLiteral("可见区间成交量分布")},
        {QStringLiteral("Market Profile"), QStringLiteral("市场轮廓 TPO")},
    };
    const auto found = subtitles.constFind(indicatorKey);
    if (found == subtitles.constEnd())
        return std::nullopt;
    return *found;
}

QString LumtraChartZhCnLocalizations::chartPlaceholder(const QString &styleName) const
{
    return QStringLiteral("图表样式: ") + styleName + QStringLiteral("\n(需实现具体的绘制逻辑)");
}
