#include "chart/src/drawing/tool_manager.h"

#include "chart/src/drawing/anchored_line_object.h"
#include "chart/src/drawing/arrow_mark_down_tool.h"
#include "chart/src/drawing/arrow_mark_object.h"
#include "chart/src/drawing/arrow_mark_up_tool.h"
#include "chart/src/drawing/arrow_marker_object.h"
#include "chart/src/drawing/arrow_marker_tool.h"
#include "chart/src/drawing/brush_object.h"
#include "chart/src/drawing/brush_tool.h"
#include "chart/src/drawing/circle_object.h"
#include "chart/src/drawing/circle_tool.h"
#include "chart/src/drawing/cross_line_tool.h"
#include "chart/src/drawing/extended_line_object.h"
#include "chart/src/drawing/extended_line_tool.h"
#include "chart/src/drawing/fib_channel_object.h"
#include "chart/src/drawing/fib_channel_tool.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/drawing/fib_retracement_tool.h"
#include "chart/src/drawing/fib_time_zone_object.h"
#include "chart/src/drawing/fib_time_zone_tool.h"
#include "chart/src/drawing/highlighter_object.h"
#include "chart/src/drawing/highlighter_tool.h"
#include "chart/src/drawing/horizontal_line_tool.h"
#include "chart/src/drawing/horizontal_ray_tool.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/measure_tool.h"
#include "chart/src/drawing/note_object.h"
#include "chart/src/drawing/note_tool.h"
#include "chart/src/drawing/parallel_channel_object.h"
#include "chart/src/drawing/parallel_channel_tool.h"
#include "chart/src/drawing/pitchfork_object.h"
#include "chart/src/drawing/pitchfork_tool.h"
#include "chart/src/drawing/price_note_object.h"
#include "chart/src/drawing/price_note_tool.h"
#include "chart/src/drawing/ray_line_object.h"
#include "chart/src/drawing/ray_line_tool.h"
#include "chart/src/drawing/rectangle_object.h"
#include "chart/src/drawing/rectangle_tool.h"
#include "chart/src/drawing/regression_trend_object.h"
#include "chart/src/drawing/regression_trend_tool.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/drawing/text_tool.h"
#include "chart/src/drawing/trend_angle_object.h"
#include "chart/src/drawing/trend_angle_tool.h"
#include "chart/src/drawing/trend_based_fib_extension_object.h"
#include "chart/src/drawing/trend_based_fib_extension_tool.h"
#include "chart/src/drawing/triangle_object.h"
#include "chart/src/drawing/triangle_tool.h"
#include "chart/src/drawing/vertical_line_tool.h"

#include <utility>
#include <vector>

namespace {

using Factory = ToolManager::Factory;
using Entry = std::pair<std::type_index, Factory>;

template <class Object>
Factory make()
{
    return [](double index, double price, DrawingObject::MapperPtr mapper) -> DrawingObjectPtr {
        return std::make_shared<Object>(std::move(mapper), index, price);
    };
}

template <class Tool>
Entry entry(Factory factory)
{
    return {std::type_index(typeid(Tool)), std::move(factory)};
}

const std::vector<Entry> &factories()
{
    static const std::vector<Entry> table{
        entry<LineTool>(make<LineObject>()),
        entry<HorizontalLineTool>(make<HorizontalLineObject>()),
        entry<HorizontalRayTool>(make<HorizontalRayObject>()),
        entry<VerticalLineTool>(make<VerticalLineObject>()),
        entry<CrossLineTool>(make<CrossLineObject>()),
        entry<RayLineTool>(make<RayLineObject>()),
        entry<ExtendedLineTool>(make<ExtendedLineObject>()),
        entry<TrendAngleTool>(make<TrendAngleObject>()),
        entry<FibRetracementTool>(make<FibRetracementObject>()),
        entry<FibChannelTool>(make<FibChannelObject>()),
        entry<TrendBasedFibExtensionTool>(make<TrendBasedFibExtensionObject>()),
        entry<FibTimeZoneTool>(make<FibTimeZoneObject>()),
        entry<ParallelChannelTool>(make<ParallelChannelObject>()),
        entry<PitchforkTool>(make<PitchforkObject>()),
        entry<BrushTool>(make<BrushObject>()),
        entry<HighlighterTool>(make<HighlighterObject>()),
        entry<ArrowMarkerTool>(make<ArrowMarkerObject>()),
        entry<ArrowMarkUpTool>(make<ArrowMarkUpObject>()),
        entry<ArrowMarkDownTool>(make<ArrowMarkDownObject>()),
        entry<RectangleTool>(make<RectangleObject>()),
        entry<TriangleTool>(make<TriangleObject>()),
        entry<CircleTool>(make<CircleObject>()),
        entry<MeasureTool>(make<MeasureObject>()),
        entry<TextTool>(make<TextObject>()),
        entry<PriceNoteTool>(make<PriceNoteObject>()),
        entry<NoteTool>(make<NoteObject>()),
        entry<RegressionTrendTool>(make<RegressionTrendObject>()),
    };
    return table;
}

} // namespace

DrawingObjectPtr ToolManager::createObject(DrawingObject::MapperPtr mapper, const BaseTool &tool, double index,
                                           double price)
{
    const std::type_index type(typeid(tool));
    for (const auto &[toolType, factory] : factories()) {
        if (toolType == type)
            return factory(index, price, std::move(mapper));
    }
    return std::make_shared<LineObject>(std::move(mapper), index, price);
}

QList<std::type_index> ToolManager::registeredTools()
{
    QList<std::type_index> result;
    for (const auto &[toolType, factory] : factories())
        result.append(toolType);
    return result;
}
