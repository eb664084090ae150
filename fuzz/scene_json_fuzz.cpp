// Scene documents come from strategies, downloaded ones included: the
// converter and every query the chart makes of its result must stay defined
// for any document.
#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

KLineList fuzzBars()
{
    KLineList bars;
    for (int i = 0; i < 32; ++i)
        bars.append({100.0 + i, 101.0 + i, 99.0 + i, 100.5 + i, 10, 1'000 + qint64(i) * 60'000});
    return bars;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the candle list, the rest is the document.
    static const KLineList someBars = fuzzBars();
    static const KLineList noBars;
    const KLineList &bars = data[0] & 1 ? someBars : noBars;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1)));
    if (!document.isObject())
        return 0;
    const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(document.toVariant().toMap(), bars);
    if (!result.ok())
        return 0;

    LumtraVisualController controller;
    controller.setScene(result.scene);
    const qint64 start = data[0] >> 4;
    const qint64 end = start + 8;
    controller.sortedVisibleNodes(LumtraVisualRenderLayer::annotation);
    controller.tables();
    controller.requiredIndicatorPaneCount();
    controller.priceBoundsForVisibleRange(bars, start, end);
    controller.boundsForVisibleRange(bars, start, end, LumtraVisualPaneTarget::indicator(0));
    controller.auxiliaryBoundsForPane(bars, start, end, LumtraVisualPaneTarget::mainPane());
    controller.buildMainBarStyleMap(bars, start, end);

    // The layout and price bounds of a chart showing the scene.
    static const LumtraChartStyle style;
    LumtraChartController chart;
    chart.setInitialScrollOffset(double(start));
    const ChartCoordinateMapper mapper(QSizeF(800, 600), chart, bars, {}, {}, std::nullopt, style, controller);
    mapper.getVisiblePriceBounds();
    return 0;
}
