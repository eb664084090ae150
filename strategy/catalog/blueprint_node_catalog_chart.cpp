// Chart node types: what a strategy draws on the chart.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

namespace {

// Marker glyphs by their Material icon names (sharp style), in offer order.
QStringList markerNames()
{
    return {
        QStringLiteral("close_sharp"),
        QStringLiteral("add_sharp"),
        QStringLiteral("flag_sharp"),
        QStringLiteral("arrow_drop_down_sharp"),
        QStringLiteral("arrow_drop_up_sharp"),
        QStringLiteral("arrow_left_sharp"),
        QStringLiteral("arrow_right_sharp"),
        QStringLiteral("circle_sharp"),
        QStringLiteral("square_sharp"),
        QStringLiteral("favorite_sharp"),
        QStringLiteral("grade_sharp"),
        QStringLiteral("thumb_up_off_alt_sharp"),
        QStringLiteral("label_sharp"),
        QStringLiteral("alarm_sharp"),
        QStringLiteral("south_sharp"),
        QStringLiteral("north_sharp"),
        QStringLiteral("notifications_active_sharp"),
        QStringLiteral("sentiment_very_satisfied_sharp"),
        QStringLiteral("workspace_premium_sharp"),
        QStringLiteral("sentiment_dissatisfied_sharp"),
        QStringLiteral("chat_bubble_sharp"),
        QStringLiteral("place_sharp"),
        QStringLiteral("upload_sharp"),
        QStringLiteral("download_sharp"),
        QStringLiteral("vertical_align_bottom_sharp"),
        QStringLiteral("vertical_align_top_sharp"),
    };
}

// Fixed help text of the time-range params; the same in every language.
QString timeTextHint()
{
    return QStringLiteral("仅 time 模式生效，支持 yyyy-MM-dd、yyyy-MM-dd HH:mm:ss 或时间戳。");
}

} // namespace

QList<BlueprintParamSchema> BlueprintNodeCatalog::chartVisualParams(int defaultZIndex,
                                                                    const QList<BlueprintParamSchema> &own,
                                                                    const ChartVisualOptions &options)
{
    QList<BlueprintParamSchema> params;
    if (options.includePane) {
        params.append(selectParam("pane", options.defaultPane,
                                  {QStringLiteral("main"), QStringLiteral("chart"), QStringLiteral("volume"),
                                   QStringLiteral("indicator:0"), QStringLiteral("indicator:1")},
                                  tr("node_pane_label"))
                          .describe(tr("node_chart_pane_desc")));
    }
    params.append(boolParam("visible", true, tr("node_display_label")).describe(tr("node_chart_display_desc")));
    params.append(integerParam("zIndex", defaultZIndex, tr("node_z_index_label"))
                      .range(-200, 200)
                      .describe(tr("node_chart_z_index_desc")));
    if (options.includeLayer) {
        params.append(selectParam("layer", options.defaultLayer,
                                  {QStringLiteral("background"), QStringLiteral("underlay"), QStringLiteral("overlay"),
                                   QStringLiteral("annotation")},
                                  tr("node_render_layer_label"))
                          .describe(tr("node_chart_render_layer_desc")));
    }
    return params + own;
}

QList<BlueprintPortSchema> BlueprintNodeCatalog::chartEventInputs(const QList<BlueprintPortSchema> &dataInputs)
{
    return QList<BlueprintPortSchema>{eventPort("eventIn", tr("node_event_input_label"))} + dataInputs;
}

BlueprintPortSchema BlueprintNodeCatalog::orderPlotInputPort()
{
    return multiDataPort("plot", BlueprintValueType::chartPlotRef, tr("node_plot_ref_label"));
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildChartSchemas()
{
    using enum BlueprintValueType;
    const auto plotStyles = {"line", "linebr", "stepline", "area", "histogram", "columns", "circles", "cross"};
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("chart.color"),
        .displayName = QStringLiteral("Color"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_color_output_desc"),
        .outputs = {multiDataPort("color", text, tr("node_color_label"))},
        .params = {textParam("color", QStringLiteral("#FF38BDF8"), tr("node_base_color_label"))
                       .describe(tr("node_base_color_desc"))},
    })); // 18
    list.append(schema({
        .id = QStringLiteral("chart.background"),
        .displayName = QStringLiteral("Background"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_bgcolor_desc"),
        .inputs = chartEventInputs({dataPort("color", text, tr("node_color_label")),
                                    dataPort("startValue", number, tr("node_start_value_label")),
                                    dataPort("endValue", number, tr("node_end_value_label")),
                                    dataPort("startTime", timestamp, tr("node_start_time_label")),
                                    dataPort("endTime", timestamp, tr("node_end_time_label"))}),
        .params = chartVisualParams(
            0,
            {textParam("color", QStringLiteral("#1F22C55E"), tr("node_color_label")),
             selectParam("rangeMode", "bars", {"bars", "time"}, tr("node_range_mode_label"))
                 .describe(tr("node_chart_bg_range_mode_desc")),
             integerParam("startBarsAgo", 0, tr("node_start_value_label"))
                 .range(0, 6000)
                 .describe(QStringLiteral("仅 bars 模式生效，表示相对当前 K 线向前回看的起点根数。")),
             integerParam("endBarsAgo", 0, tr("node_end_value_label"))
                 .range(0, 6000)
                 .describe(QStringLiteral("仅 bars 模式生效，表示相对当前 K 线向前回看的终点根数。")),
             textParam("startTimeText", QString(), tr("node_start_time_label")).describe(timeTextHint()),
             textParam("endTimeText", QString(), tr("node_end_time_label")).describe(timeTextHint())},
            {.defaultLayer = QStringLiteral("background")}),
    })); // 19
    list.append(schema({
        .id = QStringLiteral("chart.bar_color"),
        .displayName = QStringLiteral("Bar Color"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_barcolor_desc"),
        .inputs = chartEventInputs(),
        .params = chartVisualParams(40,
                                    {selectParam("colorMode", "single", {"single", "trend", "theme"},
                                                 tr("node_color_mode_label"))
                                         .describe(tr("node_chart_color_mode_desc")),
                                     textParam("bodyColor", QStringLiteral("#FFFF5714"), tr("node_body_color_label"))
                                         .describe(tr("node_body_color_desc")),
                                     textParam("wickColor", QString(), tr("node_wick_color_label"))
                                         .describe(tr("node_border_follow_body_desc")),
                                     textParam("borderColor", QString(), tr("node_border_color_label"))
                                         .describe(tr("node_border_follow_body_desc")),
                                     textParam("upColor", QStringLiteral("#FF22C55E"), tr("node_up_color_label"))
                                         .describe(tr("node_up_color_desc")),
                                     textParam("downColor", QStringLiteral("#FFEF4444"), tr("node_down_color_label"))
                                         .describe(tr("node_down_color_desc"))},
                                    {.includePane = false, .includeLayer = false}),
    })); // 20
    list.append(schema({
        .id = QStringLiteral("chart.plots"),
        .displayName = QStringLiteral("Plot"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_plot_desc"),
        .inputs = {dataPort("color", text, tr("node_color_label")),
                   dataPort("value", number, tr("node_series_value_label"))},
        .outputs = {dataPort("plotRef", chartPlotRef, tr("node_plot_ref_label"))},
        .params = chartVisualParams(
            20,
            {selectParam("style", "line", plotStyles, tr("node_plot_style_label"))
                 .describe(tr("node_chart_plot_style_desc")),
             textParam("color", QStringLiteral("#FF67E8F9"), tr("node_color_label"))
                 .describe(tr("node_chart_plot_color_desc")),
             numberParam("lineWidth", 1.0, tr("node_line_width_label"))
                 .range(0.1, 12)
                 .describe(QStringLiteral("线型、圆点、十字样式都会使用该宽度。")),
             numberParam("histBase", 0.0, tr("node_base_value_label")).describe(tr("node_base_value_desc")),
             numberParam("offset", 0, tr("node_offset_label"))
                 .range(-500, 500)
                 .describe(QStringLiteral("正数向右偏移，负数向左偏移。")),
             numberParam("showLast", 0, tr("node_show_last_label")).range(0, 5000).describe(tr("node_show_last_desc")),
             boolParam("trackPrice", false, tr("node_track_price_line_label"))
                 .describe(tr("node_track_price_line_desc"))},
            {}),
    })); // 21
    list.append(schema({
        .id = QStringLiteral("strategy.plot_trend_line"),
        .displayName = QStringLiteral("Plot Trend Line"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_trend_plot_desc"),
        .inputs = {dataPort("value", number, tr("node_series_value_label")),
                   dataPort("trend", any, tr("node_trend_state_label"))},
        .outputs = {dataPort("plotRef", chartPlotRef, tr("node_plot_ref_label"))},
        .params = chartVisualParams(20,
                                    {selectParam("style", "line", plotStyles, tr("node_plot_style_label")),
                                     textParam("upColor", QStringLiteral("#FF22C55E"), tr("node_long_color_label")),
                                     textParam("downColor", QStringLiteral("#FFEF4444"), tr("node_short_color_label")),
                                     textParam("neutralColor", QStringLiteral("#FF94A3B8"),
                                               tr("node_neutral_color_label")),
                                     numberParam("lineWidth", 2.0, tr("node_line_width_label")).range(0.1, 12),
                                     numberParam("histBase", 0.0, tr("node_base_value_label")),
                                     numberParam("offset", 0, tr("node_offset_label")).range(-500, 500),
                                     numberParam("showLast", 0, tr("node_show_last_label")).range(0, 5000),
                                     boolParam("trackPrice", false, tr("node_track_price_line_label"))},
                                    {}),
    })); // 22
    list.append(schema({
        .id = QStringLiteral("chart.fill"),
        .displayName = QStringLiteral("Fill"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_fill_desc"),
        .inputs = {dataPort("color", text, tr("node_color_label")),
                   dataPort("plot1", chartVisualRef, tr("node_ref_1_label")),
                   dataPort("plot2", chartVisualRef, tr("node_ref_2_label"))},
        .params = chartVisualParams(18,
                                    {textParam("color", QStringLiteral("#1F38BDF8"), tr("node_color_label"))
                                         .describe(tr("node_chart_fill_color_desc")),
                                     numberParam("showLast", 0, tr("node_show_last_label"))
                                         .range(0, 5000)
                                         .describe(QStringLiteral("0 表示显示全部；大于 0 时仅填充最近 N 个有效点。")),
                                     boolParam("fillGaps", true, tr("node_fill_gaps_label"))
                                         .describe(tr("node_fill_gaps_desc"))},
                                    {.defaultLayer = QStringLiteral("underlay")}),
    })); // 23
    list.append(schema({
        .id = QStringLiteral("chart.hline"),
        .displayName = QStringLiteral("HLine"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_hline_desc"),
        .inputs = {dataPort("price", number, tr("node_price_label")), dataPort("color", text, tr("node_color_label")),
                   dataPort("startValue", number, tr("node_start_value_label")),
                   dataPort("endValue", number, tr("node_end_value_label")),
                   dataPort("startTime", timestamp, tr("node_start_time_label")),
                   dataPort("endTime", timestamp, tr("node_end_time_label"))},
        .outputs = {dataPort("hlineRef", chartHLineRef, QStringLiteral("HLine引用"))},
        .params = chartVisualParams(
            28,
            {numberParam("price", 0.0, tr("node_price_label"))
                 .describe(QStringLiteral("水平线固定价格。若连接了价格输入口，则优先使用输入值。")),
             textParam("title", QString(), tr("node_title_label")).describe(QStringLiteral("对象标题。")),
             textParam("color", QStringLiteral("#FF38BDF8"), tr("node_color_label"))
                 .describe(tr("node_chart_color_param_desc")),
             selectParam("linestyle", "solid", {"solid", "dashed", "dotted"}, tr("node_line_style_label"))
                 .describe(tr("node_chart_line_style_desc")),
             numberParam("linewidth", 1.0, tr("node_line_width_label"))
                 .range(0.2, 12)
                 .describe(tr("node_chart_line_width_param_desc")),
             boolParam("editable", true, tr("node_editable_label")).describe(tr("node_chart_editable_desc")),
             selectParam("display", "all", {"all", "none"}, tr("node_display_label"))
                 .describe(tr("node_chart_display_param_desc")),
             selectParam("rangeMode", "bars", {"bars", "time"}, tr("node_range_mode_label"))
                 .describe(tr("node_chart_range_mode_desc")),
             integerParam("startBarsAgo", 0, tr("node_start_value_label"))
                 .range(0, 6000)
                 .describe(tr("node_chart_start_value_desc")),
             integerParam("endBarsAgo", 0, tr("node_end_value_label"))
                 .range(0, 6000)
                 .describe(tr("node_chart_end_value_desc")),
             textParam("startTimeText", QString(), tr("node_start_time_label")).describe(timeTextHint()),
             textParam("endTimeText", QString(), tr("node_end_time_label")).describe(timeTextHint())},
            {}),
    })); // 24
    list.append(schema({
        .id = QStringLiteral("chart.levels"),
        .displayName = QStringLiteral("Levels"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_price_line_desc"),
        .inputs = {dataPort("value", number, tr("node_price_level_label")),
                   dataPort("color", text, tr("node_color_label"))},
        .params = chartVisualParams(
            30,
            {numberParam("value", 0.0, tr("node_price_level_label")).describe(tr("node_chart_price_desc")),
             textParam("color", QStringLiteral("#FF38BDF8"), tr("node_color_label")),
             numberParam("lineWidth", 1.0, tr("node_line_width_label")).range(0.2, 12),
             selectParam("strokeStyle", "dashed", {"solid", "dashed", "dotted"}, tr("node_line_style_label")),
             textParam("label", QString(), tr("node_tag_label")),
             integerParam("startBarsAgo", 0, tr("node_start_value_label"))
                 .range(0, 6000)
                 .describe(tr("node_chart_start_value_desc")),
             integerParam("endBarsAgo", 0, tr("node_end_value_label"))
                 .range(0, 6000)
                 .describe(tr("node_chart_end_value_desc")),
             selectParam("rangeMode", "bars", {"bars", "time"}, tr("node_range_mode_label"))
                 .describe(tr("node_chart_range_mode_full_width_desc")),
             textParam("startTimeText", QString(), tr("node_start_time_label")).describe(timeTextHint()),
             textParam("endTimeText", QString(), tr("node_end_time_label")).describe(timeTextHint())},
            {}),
    })); // 25
    list.append(schema({
        .id = QStringLiteral("chart.line"),
        .displayName = QStringLiteral("Line"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_line_desc"),
        .inputs = {dataPort("startValue", number, tr("node_start_value_label")),
                   dataPort("endValue", number, tr("node_end_value_label"))},
        .params = chartVisualParams(40,
                                    {textParam("lineColor", QStringLiteral("#FF38BDF8"), tr("node_line_color_label")),
                                     numberParam("lineWidth", 1.2, tr("node_line_width_label")).range(0.2, 12),
                                     selectParam("strokeStyle", "solid", {"solid", "dashed", "dotted"},
                                                 tr("node_line_style_label")),
                                     integerParam("leftBarsAgo", 8, tr("node_left_bars_ago_label")).range(0, 6000),
                                     integerParam("rightBarsAgo", 0, tr("node_right_bars_ago_label")).range(0, 6000)},
                                    {.defaultLayer = QStringLiteral("annotation")}),
    })); // 26
    list.append(schema({
        .id = QStringLiteral("chart.box"),
        .displayName = QStringLiteral("Box"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_box_desc"),
        .inputs = {dataPort("top", number, tr("node_top_boundary_label")),
                   dataPort("bottom", number, tr("node_bottom_boundary_label")),
                   dataPort("text", any, tr("node_text_label"))},
        .params = chartVisualParams(40,
                                    {textParam("fillColor", QStringLiteral("#1438BDF8"), tr("node_fill_color_label")),
                                     textParam("borderColor", QStringLiteral("#FF38BDF8"),
                                               tr("node_border_color_label")),
                                     textParam("textColor", QStringLiteral("#FFFFFFFF"), tr("node_text_color_label")),
                                     numberParam("borderWidth", 1.0, tr("node_border_width_label")).range(0.2, 12),
                                     selectParam("strokeStyle", "solid", {"solid", "dashed", "dotted"},
                                                 tr("node_line_style_label")),
                                     integerParam("leftBarsAgo", 8, tr("node_left_bars_ago_label")).range(0, 6000),
                                     integerParam("rightBarsAgo", 0, tr("node_right_bars_ago_label")).range(0, 6000)},
                                    {.defaultLayer = QStringLiteral("annotation")}),
    })); // 27
    list.append(schema({
        .id = QStringLiteral("chart.tables"),
        .displayName = QStringLiteral("Tables"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_tables_desc"),
        .inputs = chartEventInputs(),
        .params = chartVisualParams(
            60,
            {textParam("title", tr("node_chart_board_title_default"), tr("node_title_label")),
             selectParam("placement", "topRight",
                         {"topLeft", "topRight", "bottomLeft", "bottomRight", "paneHeaderStart", "paneHeaderEnd"},
                         tr("node_chart_position_label"))
                 .describe(tr("node_chart_table_placement_desc")),
             integerParam("itemCount", 1, tr("node_item_count_label"))
                 .range(1, 12)
                 .describe(tr("node_chart_table_item_count_desc")),
             selectParam("labelPosition", "left", {"left", "top"}, tr("node_label_position_label"))
                 .describe(tr("node_chart_table_label_position_desc")),
             integerParam("columnCount", 3, tr("node_value_row_count_label"))
                 .range(1, 6)
                 .describe(tr("node_chart_table_value_row_count_desc")),
             selectParam("labelAlign", "start", {"start", "center", "end"}, tr("node_label_align_label"))
                 .describe(tr("node_chart_table_label_align_desc")),
             textParam("backgroundColor", QStringLiteral("#E61F1F1F"), tr("node_background_color_label"))
                 .describe(tr("node_chart_table_background_color_desc")),
             textParam("borderColor", QStringLiteral("#FF4B4C4E"), tr("node_border_color_label"))
                 .describe(tr("node_chart_table_border_color_desc")),
             textParam("textColor", QStringLiteral("#FFFFFFFF"), tr("node_text_color_label"))
                 .describe(tr("node_chart_table_text_color_desc")),
             selectParam("valueAlign", "end", {"start", "center", "end"}, tr("node_value_align_label"))
                 .describe(tr("node_chart_table_value_align_desc"))},
            {.defaultPane = QStringLiteral("chart"), .includeLayer = false}),
    })); // 28
    list.append(schema({
        .id = QStringLiteral("chart.text"),
        .displayName = QStringLiteral("Text"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_text_desc"),
        .inputs = {dataPort("value", number, tr("node_value_label"))},
        .outputs = {dataPort("text", text, tr("node_text_output_label"))},
        .params = chartVisualParams(
            50,
            {textParam("color", QStringLiteral("#FFFFFFFF"), tr("node_text_color_label"))
                 .describe(tr("node_chart_text_color_desc")),
             textParam("textFallback", QString(), tr("node_text_label")).describe(tr("node_chart_text_fallback_desc")),
             numberParam("size", 12.0, tr("node_size_label")).range(4, 40).describe(tr("node_chart_text_size_desc")),
             integerParam("barsAgo", 0, tr("node_bars_ago_label"))
                 .range(0, 6000)
                 .describe(tr("node_chart_bars_ago_desc"))},
            {.defaultLayer = QStringLiteral("annotation")}),
    })); // 29
    list.append(schema({
        .id = QStringLiteral("chart.shapes"),
        .displayName = QStringLiteral("Shapes"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_shapes_desc"),
        .inputs = {dataPort("value", any, tr("node_price_level_label")),
                   dataPort("series", any, tr("node_condition_series_label")),
                   dataPort("text", any, tr("node_text_label"))},
        .outputs = {dataPort("shape", any, tr("node_output_label"))},
        .params = chartVisualParams(
            50,
            {selectParam("shape", QString(), QStringList{QString()} + markerNames(), tr("node_shape_label"))
                 .describe(tr("node_chart_shape_desc")),
             textParam("title", QString(), tr("node_title_label")).describe(tr("node_chart_title_note_desc")),
             selectParam("location", "absolute", {"abovebar", "belowbar", "absolute"}, tr("node_chart_position_label"))
                 .describe(tr("node_chart_shape_location_desc")),
             numberParam("value", 0.0, tr("node_default_price_level_label"))
                 .describe(tr("node_chart_default_price_level_desc")),
             textParam("color", QStringLiteral("#FF38BDF8"), tr("node_shape_color_label"))
                 .describe(tr("node_chart_shape_color_desc")),
             numberParam("size", 10.0, tr("node_size_label")).range(4, 40).describe(tr("node_chart_shape_size_desc")),
             textParam("textColor", QStringLiteral("#FFFFFFFF"), QStringLiteral("文本颜色"))
                 .describe(tr("node_chart_shape_text_color_desc")),
             numberParam("textSize", 12.0, tr("node_text_size_label"))
                 .range(4, 40)
                 .describe(tr("node_chart_shape_text_size_desc")),
             textParam("valueColor", QStringLiteral("#FFFFFFFF"), tr("node_price_level_color_label"))
                 .describe(tr("node_chart_price_level_color_desc")),
             numberParam("valueSize", 12.0, tr("node_price_level_size_label"))
                 .range(4, 40)
                 .describe(tr("node_chart_price_level_size_desc")),
             numberParam("offset", 0, tr("node_offset_label")).range(-500, 500).describe(tr("node_chart_offset_desc"))},
            {.defaultLayer = QStringLiteral("annotation")}),
    })); // 30
    list.append(schema({
        .id = QStringLiteral("chart.plotchar"),
        .displayName = QStringLiteral("PlotChar"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_plotchar_desc"),
        .inputs = {dataPort("series", any, tr("node_condition_series_label")),
                   dataPort("value", any, tr("node_price_level_label")), dataPort("text", any, tr("node_text_label")),
                   multiDataPort("shape", any, tr("node_shape_label"))},
        .params = chartVisualParams(
            55,
            {textParam("title", QString(), tr("node_title_label")).describe(tr("node_chart_title_note_desc")),
             selectParam("location", "abovebar", {"abovebar", "belowbar", "absolute"}, tr("node_chart_position_label"))
                 .describe(tr("node_chart_plotchar_location_desc")),
             numberParam("value", 0.0, tr("node_default_price_level_label"))
                 .describe(tr("node_chart_plotchar_default_price_desc")),
             textParam("color", QStringLiteral("#FF67E8F9"), tr("node_marker_color_label"))
                 .describe(tr("node_chart_plotchar_marker_color_desc")),
             numberParam("offset", 0, tr("node_horizontal_offset_label"))
                 .range(-500, 500)
                 .describe(tr("node_chart_horizontal_offset_desc")),
             numberParam("yOffset", 20.0, tr("node_vertical_offset_label"))
                 .describe(tr("node_chart_vertical_offset_desc"))},
            {.defaultLayer = QStringLiteral("annotation")}),
    })); // 31
    list.append(schema({
        .id = QStringLiteral("chart.entry_plot"),
        .displayName = QStringLiteral("Entry Plot"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_entry_plot_desc"),
        .outputs = {dataPort("plotRef", chartPlotRef, tr("node_plot_ref_label"))},
        .params = chartVisualParams(
            55,
            {selectParam("shape", QStringLiteral("arrow_right_sharp"), markerNames(), tr("node_shape_label"))
                 .describe(tr("node_chart_shape_desc")),
             numberParam("size", 12.0, tr("node_size_label")).range(4, 40).describe(tr("node_chart_shape_size_desc")),
             numberParam("textSize", 12.0, tr("node_text_size_label"))
                 .range(4, 40)
                 .describe(tr("node_chart_shape_text_size_desc"))},
            {.defaultLayer = QStringLiteral("annotation")}),
    })); // 32
    list.append(schema({
        .id = QStringLiteral("chart.exit_plot"),
        .displayName = QStringLiteral("Exit Plot"),
        .category = BlueprintNodeCategory::chart,
        .description = tr("node_chart_exit_plot_desc"),
        .outputs = {dataPort("plotRef", chartPlotRef, tr("node_plot_ref_label"))},
        .params = chartVisualParams(
            55,
            {selectParam("shape", QStringLiteral("arrow_left_sharp"), markerNames(), tr("node_shape_label"))
                 .describe(tr("node_chart_shape_desc")),
             numberParam("size", 12.0, tr("node_size_label")).range(4, 40).describe(tr("node_chart_shape_size_desc")),
             numberParam("textSize", 12.0, tr("node_text_size_label"))
                 .range(4, 40)
                 .describe(tr("node_chart_shape_text_size_desc"))},
            {.defaultLayer = QStringLiteral("annotation")}),
    })); // 33
    return list;
}
