// Indicator node types: price series in, current indicator values out.

#include "strategy/catalog/blueprint_node_catalog.h"

#include "strategy/catalog/blueprint_node_catalog_builders.h"

using namespace BlueprintCatalogBuild;

BlueprintNodeSchemaList BlueprintNodeCatalog::buildIndicatorSchemas()
{
    using enum BlueprintValueType;
    BlueprintNodeSchemaList list;
    list.append(schema({
        .id = QStringLiteral("indicator.sma"),
        .displayName = QStringLiteral("SMA"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_sma_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_value_label"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 500)},
    })); // 34
    list.append(schema({
        .id = QStringLiteral("indicator.ema"),
        .displayName = QStringLiteral("EMA"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_ema_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_value_label"))},
        .params = {integerParam("period", 21, tr("node_period_label")).range(2, 500)},
    })); // 35
    list.append(schema({
        .id = QStringLiteral("indicator.kama"),
        .displayName = QStringLiteral("KAMA"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_kama_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("KAMA")),
                    dataPort("previous", number, tr("node_previous_value_label")),
                    dataPort("slope", number, tr("node_slope_label")),
                    dataPort("trend", number, tr("node_trend_direction_label"))},
        .params = {integerParam("erPeriod", 10, tr("node_er_period_label")).range(2, 200),
                   integerParam("fastPeriod", 2, tr("node_fast_ma_period_label")).range(1, 50),
                   integerParam("slowPeriod", 30, tr("node_slow_ma_period_label")).range(2, 300),
                   integerParam("slopeLookback", 5, tr("node_slope_lookback_label")).range(1, 50)},
    })); // 36
    list.append(schema({
        .id = QStringLiteral("indicator.rsi"),
        .displayName = QStringLiteral("RSI"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_rsi_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label")),
                   dataPort("high", ohlcvSeries, tr("node_high_price_series_label")),
                   dataPort("low", ohlcvSeries, tr("node_low_price_series_label")),
                   dataPort("close", ohlcvSeries, tr("node_close_price_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("RSI"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 37
    list.append(schema({
        .id = QStringLiteral("indicator.atr"),
        .displayName = QStringLiteral("ATR"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_atr_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label")),
                   dataPort("high", ohlcvSeries, tr("node_high_price_series_label")),
                   dataPort("low", ohlcvSeries, tr("node_low_price_series_label")),
                   dataPort("close", ohlcvSeries, tr("node_close_price_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("ATR"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 38
    list.append(schema({
        .id = QStringLiteral("indicator.atr_median"),
        .displayName = QStringLiteral("ATR Median"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_atr_median_desc"),
        .inputs = {dataPort("high", ohlcvSeries, QStringLiteral("High序列")),
                   dataPort("low", ohlcvSeries, QStringLiteral("Low序列")),
                   dataPort("close", ohlcvSeries, QStringLiteral("Close序列"))},
        .outputs = {dataPort("atr", number, QStringLiteral("ATR")),
                    dataPort("median", number, tr("node_atr_median_label"))},
        .params = {integerParam("atrPeriod", 14, tr("node_atr_period_label")).range(2, 300),
                   integerParam("medianPeriod", 50, tr("node_median_window_label")).range(5, 500)},
    })); // 39
    list.append(schema({
        .id = QStringLiteral("indicator.bb"),
        .displayName = QStringLiteral("Bollinger Bands"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_bollinger_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("upper", number, tr("node_upper_band_label")),
                    dataPort("middle", number, tr("node_middle_band_label")),
                    dataPort("lower", number, tr("node_lower_band_label"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 300)},
    })); // 40
    list.append(schema({
        .id = QStringLiteral("indicator.macd"),
        .displayName = QStringLiteral("MACD"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_macd_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("macd", number, QStringLiteral("MACD")),
                    dataPort("signal", number, QStringLiteral("Signal")),
                    dataPort("hist", number, QStringLiteral("Hist"))},
        .params = {integerParam("fastPeriod", 12, QStringLiteral("快线周期")).range(2, 300),
                   integerParam("slowPeriod", 26, QStringLiteral("慢线周期")).range(2, 300),
                   integerParam("signalPeriod", 9, tr("node_signal_period_label")).range(2, 200)},
    })); // 41
    list.append(schema({
        .id = QStringLiteral("indicator.donchian"),
        .displayName = QStringLiteral("Donchian"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_donchian_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("upper", number, tr("node_upper_band_label")),
                    dataPort("middle", number, tr("node_middle_band_label")),
                    dataPort("lower", number, tr("node_lower_band_label"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 500)},
    })); // 42
    list.append(schema({
        .id = QStringLiteral("indicator.adx"),
        .displayName = QStringLiteral("ADX"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_adx_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label")),
                   dataPort("high", ohlcvSeries, tr("node_high_price_series_label")),
                   dataPort("low", ohlcvSeries, tr("node_low_price_series_label")),
                   dataPort("close", ohlcvSeries, tr("node_close_price_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("ADX"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 43
    list.append(schema({
        .id = QStringLiteral("indicator.chop"),
        .displayName = QStringLiteral("CHOP"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_choppiness_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label")),
                   dataPort("high", ohlcvSeries, tr("node_high_price_series_label")),
                   dataPort("low", ohlcvSeries, tr("node_low_price_series_label")),
                   dataPort("close", ohlcvSeries, tr("node_close_price_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("CHOP"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 44
    list.append(schema({
        .id = QStringLiteral("indicator.vwap"),
        .displayName = QStringLiteral("VWAP"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_vwap_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("VWAP"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 500)},
    })); // 45
    list.append(schema({
        .id = QStringLiteral("indicator.stoch"),
        .displayName = QStringLiteral("Stoch"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_stochastic_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("k", number, QStringLiteral("K")), dataPort("d", number, QStringLiteral("D"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300),
                   integerParam("smoothK", 3, tr("node_k_smoothing_label")).range(1, 100),
                   integerParam("smoothD", 3, tr("node_d_smoothing_label")).range(1, 100)},
    })); // 46
    list.append(schema({
        .id = QStringLiteral("indicator.stoch_rsi"),
        .displayName = QStringLiteral("Stochastic RSI"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_stoch_rsi_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("k", number, QStringLiteral("K")), dataPort("d", number, QStringLiteral("D"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300),
                   integerParam("smoothK", 3, tr("node_k_smoothing_label")).range(1, 100),
                   integerParam("smoothD", 3, tr("node_d_smoothing_label")).range(1, 100)},
    })); // 47
    list.append(schema({
        .id = QStringLiteral("indicator.highest"),
        .displayName = QStringLiteral("Highest N"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_highest_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_highest_value_label"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(1, 500)},
    })); // 48
    list.append(schema({
        .id = QStringLiteral("indicator.lowest"),
        .displayName = QStringLiteral("Lowest N"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_lowest_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_lowest_value_label"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(1, 500)},
    })); // 49
    list.append(schema({
        .id = QStringLiteral("indicator.ichimoku"),
        .displayName = QStringLiteral("Ichimoku"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_ichimoku_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("conversion", number, tr("node_conversion_line_label")),
                    dataPort("base", number, tr("node_base_line_label")),
                    dataPort("spanA", number, tr("node_span_a_label")),
                    dataPort("spanB", number, tr("node_span_b_label")),
                    dataPort("lagging", number, tr("node_lagging_line_label"))},
        .params = {integerParam("conversionPeriod", 9, tr("node_conversion_period_label")).range(2, 300),
                   integerParam("basePeriod", 26, tr("node_base_period_label")).range(2, 500),
                   integerParam("spanBPeriod", 52, tr("node_span_b_period_label")).range(2, 500),
                   integerParam("displacement", 26, tr("node_displacement_label")).range(1, 200)},
    })); // 50
    list.append(schema({
        .id = QStringLiteral("indicator.supertrend"),
        .displayName = QStringLiteral("Supertrend"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_supertrend_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_trend_line_label")),
                    dataPort("trend", number, tr("node_direction_label"))},
        .params = {integerParam("period", 10, tr("node_atr_period_label")).range(2, 300),
                   numberParam("multiplier", 3.0, tr("node_multiplier_label")).range(0.1, 20)},
    })); // 51
    list.append(schema({
        .id = QStringLiteral("indicator.fibonacci"),
        .displayName = QStringLiteral("Fibonacci Retracement"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_fibonacci_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("level0", number, QStringLiteral("0.0%")),
                    dataPort("level236", number, QStringLiteral("23.6%")),
                    dataPort("level382", number, QStringLiteral("38.2%")),
                    dataPort("level500", number, QStringLiteral("50.0%")),
                    dataPort("level618", number, QStringLiteral("61.8%")),
                    dataPort("level786", number, QStringLiteral("78.6%")),
                    dataPort("level100", number, QStringLiteral("100.0%"))},
        .params = {integerParam("period", 100, tr("node_window_period_label")).range(5, 1000)},
    })); // 52
    list.append(schema({
        .id = QStringLiteral("indicator.cci"),
        .displayName = QStringLiteral("CCI"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_cci_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("CCI"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 300)},
    })); // 53
    list.append(schema({
        .id = QStringLiteral("indicator.williams_r"),
        .displayName = QStringLiteral("Williams %R"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_williams_r_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("%R"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 54
    list.append(schema({
        .id = QStringLiteral("indicator.parabolic_sar"),
        .displayName = QStringLiteral("Parabolic SAR"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_psar_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("SAR")),
                    dataPort("trend", number, tr("node_direction_label"))},
        .params = {numberParam("afStart", 0.02, tr("node_start_af_label")).range(0.001, 1),
                   numberParam("afStep", 0.02, tr("node_increment_af_label")).range(0.001, 1),
                   numberParam("afMax", 0.2, tr("node_max_af_label")).range(0.01, 2)},
    })); // 55
    list.append(schema({
        .id = QStringLiteral("indicator.obv"),
        .displayName = QStringLiteral("OBV"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_obv_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("OBV"))},
    })); // 56
    list.append(schema({
        .id = QStringLiteral("indicator.mfi"),
        .displayName = QStringLiteral("MFI"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_mfi_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("MFI"))},
        .params = {integerParam("period", 14, tr("node_period_label")).range(2, 300)},
    })); // 57
    list.append(schema({
        .id = QStringLiteral("indicator.volume"),
        .displayName = QStringLiteral("Volume"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_volume_proxy_desc"),
        .inputs = {dataPort("series", seriesNumber, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, tr("node_current_volume_label")),
                    dataPort("average", number, tr("node_average_volume_label"))},
        .params = {integerParam("period", 20, tr("node_average_volume_period_label")).range(2, 300)},
    })); // 58
    list.append(schema({
        .id = QStringLiteral("indicator.keltner"),
        .displayName = QStringLiteral("Keltner Channels"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_keltner_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("upper", number, tr("node_upper_band_label")),
                    dataPort("middle", number, tr("node_middle_band_label")),
                    dataPort("lower", number, tr("node_lower_band_label"))},
        .params = {integerParam("emaPeriod", 20, tr("node_ema_period_label")).range(2, 300),
                   integerParam("atrPeriod", 10, tr("node_atr_period_label")).range(2, 300),
                   numberParam("multiplier", 2.0, tr("node_multiplier_label")).range(0.1, 20)},
    })); // 59
    list.append(schema({
        .id = QStringLiteral("indicator.roc"),
        .displayName = QStringLiteral("ROC"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_roc_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("ROC"))},
        .params = {integerParam("period", 12, tr("node_period_label")).range(1, 500)},
    })); // 60
    list.append(schema({
        .id = QStringLiteral("indicator.momentum"),
        .displayName = QStringLiteral("Momentum"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_momentum_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("Momentum"))},
        .params = {integerParam("period", 10, tr("node_period_label")).range(1, 500)},
    })); // 61
    list.append(schema({
        .id = QStringLiteral("indicator.smoothed_momentum"),
        .displayName = QStringLiteral("Smoothed Momentum"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_smoothed_momentum_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("momentum", number, tr("node_raw_momentum_label")),
                    dataPort("value", number, tr("node_smoothed_momentum_label")),
                    dataPort("bull", boolType, tr("node_bullish_label")),
                    dataPort("bear", boolType, tr("node_bearish_label"))},
        .params = {integerParam("period", 10, tr("node_momentum_period_label")).range(1, 500),
                   integerParam("smooth", 3, tr("node_smoothing_period_label")).range(1, 200)},
    })); // 62
    list.append(schema({
        .id = QStringLiteral("indicator.wavetrend"),
        .displayName = QStringLiteral("WaveTrend"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_wavetrend_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("wt1", number, QStringLiteral("WT1")), dataPort("wt2", number, QStringLiteral("WT2")),
                    dataPort("bull", boolType, tr("node_bullish_condition_label")),
                    dataPort("bear", boolType, tr("node_bearish_condition_label")),
                    dataPort("crossOver", boolType, tr("node_cross_over_label")),
                    dataPort("crossUnder", boolType, tr("node_cross_under_label"))},
        .params = {integerParam("channelLength", 9, tr("node_channel_period_label")).range(1, 300),
                   integerParam("averageLength", 12, tr("node_average_period_label")).range(1, 300),
                   integerParam("maLength", 3, tr("node_signal_smoothing_label")).range(1, 100),
                   numberParam("overbought", 60.0, tr("node_overbought_label")).range(-500, 500),
                   numberParam("oversold", -60.0, tr("node_oversold_label")).range(-500, 500)},
    })); // 63
    list.append(schema({
        .id = QStringLiteral("indicator.aroon"),
        .displayName = QStringLiteral("Aroon"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_aroon_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("up", number, QStringLiteral("Aroon Up")),
                    dataPort("down", number, QStringLiteral("Aroon Down")),
                    dataPort("oscillator", number, QStringLiteral("Osc"))},
        .params = {integerParam("period", 25, tr("node_period_label")).range(2, 500)},
    })); // 64
    list.append(schema({
        .id = QStringLiteral("indicator.cmf"),
        .displayName = QStringLiteral("CMF"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_cmf_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("value", number, QStringLiteral("CMF"))},
        .params = {integerParam("period", 20, tr("node_period_label")).range(2, 300)},
    })); // 65
    list.append(schema({
        .id = QStringLiteral("indicator.pivot_points"),
        .displayName = QStringLiteral("Pivot Points"),
        .category = BlueprintNodeCategory::indicator,
        .description = tr("node_indicator_pivot_desc"),
        .inputs = {dataPort("series", ohlcvSeries, tr("node_kline_series_label"))},
        .outputs = {dataPort("pp", number, QStringLiteral("PP")), dataPort("r1", number, QStringLiteral("R1")),
                    dataPort("r2", number, QStringLiteral("R2")), dataPort("r3", number, QStringLiteral("R3")),
                    dataPort("s1", number, QStringLiteral("S1")), dataPort("s2", number, QStringLiteral("S2")),
                    dataPort("s3", number, QStringLiteral("S3"))},
        .params = {integerParam("period", 20, tr("node_window_period_label")).range(2, 500)},
    })); // 66
    return list;
}
