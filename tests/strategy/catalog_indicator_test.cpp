// Indicator node types.

#include "tests/strategy/catalog_test_support.h"

namespace {

const std::vector<SchemaCase> indicatorSchemas = {
    {34, R"(indicator.sma "SMA" indicator desc=node_indicator_sma_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "node_value_label"
param period integer default=20 min=2 max=500 "node_period_label")"},
    {35, R"(indicator.ema "EMA" indicator desc=node_indicator_ema_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "node_value_label"
param period integer default=21 min=2 max=500 "node_period_label")"},
    {36, R"(indicator.kama "KAMA" indicator desc=node_indicator_kama_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "KAMA"
out previous data number "node_previous_value_label"
out slope data number "node_slope_label"
out trend data number "node_trend_direction_label"
param erPeriod integer default=10 min=2 max=200 "node_er_period_label"
param fastPeriod integer default=2 min=1 max=50 "node_fast_ma_period_label"
param slowPeriod integer default=30 min=2 max=300 "node_slow_ma_period_label"
param slopeLookback integer default=5 min=1 max=50 "node_slope_lookback_label")"},
    {37, R"(indicator.rsi "RSI" indicator desc=node_indicator_rsi_desc
in series data ohlcvSeries "node_kline_series_label"
in high data ohlcvSeries "node_high_price_series_label"
in low data ohlcvSeries "node_low_price_series_label"
in close data ohlcvSeries "node_close_price_series_label"
out value data number "RSI"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {38, R"(indicator.atr "ATR" indicator desc=node_indicator_atr_desc
in series data ohlcvSeries "node_kline_series_label"
in high data ohlcvSeries "node_high_price_series_label"
in low data ohlcvSeries "node_low_price_series_label"
in close data ohlcvSeries "node_close_price_series_label"
out value data number "ATR"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {39, R"(indicator.atr_median "ATR Median" indicator desc=node_indicator_atr_median_desc
in high data ohlcvSeries "High序列"
in low data ohlcvSeries "Low序列"
in close data ohlcvSeries "Close序列"
out atr data number "ATR"
out median data number "node_atr_median_label"
param atrPeriod integer default=14 min=2 max=300 "node_atr_period_label"
param medianPeriod integer default=50 min=5 max=500 "node_median_window_label")"},
    {40, R"(indicator.bb "Bollinger Bands" indicator desc=node_indicator_bollinger_desc
in series data ohlcvSeries "node_kline_series_label"
out upper data number "node_upper_band_label"
out middle data number "node_middle_band_label"
out lower data number "node_lower_band_label"
param period integer default=20 min=2 max=300 "node_period_label")"},
    {41, R"(indicator.macd "MACD" indicator desc=node_indicator_macd_desc
in series data ohlcvSeries "node_kline_series_label"
out macd data number "MACD"
out signal data number "Signal"
out hist data number "Hist"
param fastPeriod integer default=12 min=2 max=300 "快线周期"
param slowPeriod integer default=26 min=2 max=300 "慢线周期"
param signalPeriod integer default=9 min=2 max=200 "node_signal_period_label")"},
    {42, R"(indicator.donchian "Donchian" indicator desc=node_indicator_donchian_desc
in series data ohlcvSeries "node_kline_series_label"
out upper data number "node_upper_band_label"
out middle data number "node_middle_band_label"
out lower data number "node_lower_band_label"
param period integer default=20 min=2 max=500 "node_period_label")"},
    {43, R"(indicator.adx "ADX" indicator desc=node_indicator_adx_desc
in series data ohlcvSeries "node_kline_series_label"
in high data ohlcvSeries "node_high_price_series_label"
in low data ohlcvSeries "node_low_price_series_label"
in close data ohlcvSeries "node_close_price_series_label"
out value data number "ADX"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {44, R"(indicator.chop "CHOP" indicator desc=node_indicator_choppiness_desc
in series data ohlcvSeries "node_kline_series_label"
in high data ohlcvSeries "node_high_price_series_label"
in low data ohlcvSeries "node_low_price_series_label"
in close data ohlcvSeries "node_close_price_series_label"
out value data number "CHOP"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {45, R"(indicator.vwap "VWAP" indicator desc=node_indicator_vwap_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "VWAP"
param period integer default=20 min=2 max=500 "node_period_label")"},
    {46, R"(indicator.stoch "Stoch" indicator desc=node_indicator_stochastic_desc
in series data ohlcvSeries "node_kline_series_label"
out k data number "K"
out d data number "D"
param period integer default=14 min=2 max=300 "node_period_label"
param smoothK integer default=3 min=1 max=100 "node_k_smoothing_label"
param smoothD integer default=3 min=1 max=100 "node_d_smoothing_label")"},
    {47, R"(indicator.stoch_rsi "Stochastic RSI" indicator desc=node_indicator_stoch_rsi_desc
in series data ohlcvSeries "node_kline_series_label"
out k data number "K"
out d data number "D"
param period integer default=14 min=2 max=300 "node_period_label"
param smoothK integer default=3 min=1 max=100 "node_k_smoothing_label"
param smoothD integer default=3 min=1 max=100 "node_d_smoothing_label")"},
    {48, R"(indicator.highest "Highest N" indicator desc=node_indicator_highest_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "node_highest_value_label"
param period integer default=20 min=1 max=500 "node_period_label")"},
    {49, R"(indicator.lowest "Lowest N" indicator desc=node_indicator_lowest_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "node_lowest_value_label"
param period integer default=20 min=1 max=500 "node_period_label")"},
    {50, R"(indicator.ichimoku "Ichimoku" indicator desc=node_indicator_ichimoku_desc
in series data ohlcvSeries "node_kline_series_label"
out conversion data number "node_conversion_line_label"
out base data number "node_base_line_label"
out spanA data number "node_span_a_label"
out spanB data number "node_span_b_label"
out lagging data number "node_lagging_line_label"
param conversionPeriod integer default=9 min=2 max=300 "node_conversion_period_label"
param basePeriod integer default=26 min=2 max=500 "node_base_period_label"
param spanBPeriod integer default=52 min=2 max=500 "node_span_b_period_label"
param displacement integer default=26 min=1 max=200 "node_displacement_label")"},
    {51, R"(indicator.supertrend "Supertrend" indicator desc=node_indicator_supertrend_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "node_trend_line_label"
out trend data number "node_direction_label"
param period integer default=10 min=2 max=300 "node_atr_period_label"
param multiplier number default=3.0 min=0.1 max=20 "node_multiplier_label")"},
    {52, R"(indicator.fibonacci "Fibonacci Retracement" indicator desc=node_indicator_fibonacci_desc
in series data ohlcvSeries "node_kline_series_label"
out level0 data number "0.0%"
out level236 data number "23.6%"
out level382 data number "38.2%"
out level500 data number "50.0%"
out level618 data number "61.8%"
out level786 data number "78.6%"
out level100 data number "100.0%"
param period integer default=100 min=5 max=1000 "node_window_period_label")"},
    {53, R"(indicator.cci "CCI" indicator desc=node_indicator_cci_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "CCI"
param period integer default=20 min=2 max=300 "node_period_label")"},
    {54, R"(indicator.williams_r "Williams %R" indicator desc=node_indicator_williams_r_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "%R"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {55, R"(indicator.parabolic_sar "Parabolic SAR" indicator desc=node_indicator_psar_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "SAR"
out trend data number "node_direction_label"
param afStart number default=0.02 min=0.001 max=1 "node_start_af_label"
param afStep number default=0.02 min=0.001 max=1 "node_increment_af_label"
param afMax number default=0.2 min=0.01 max=2 "node_max_af_label")"},
    {56, R"(indicator.obv "OBV" indicator desc=node_indicator_obv_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "OBV")"},
    {57, R"(indicator.mfi "MFI" indicator desc=node_indicator_mfi_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "MFI"
param period integer default=14 min=2 max=300 "node_period_label")"},
    {58, R"(indicator.volume "Volume" indicator desc=node_indicator_volume_proxy_desc
in series data seriesNumber "node_kline_series_label"
out value data number "node_current_volume_label"
out average data number "node_average_volume_label"
param period integer default=20 min=2 max=300 "node_average_volume_period_label")"},
    {59, R"(indicator.keltner "Keltner Channels" indicator desc=node_indicator_keltner_desc
in series data ohlcvSeries "node_kline_series_label"
out upper data number "node_upper_band_label"
out middle data number "node_middle_band_label"
out lower data number "node_lower_band_label"
param emaPeriod integer default=20 min=2 max=300 "node_ema_period_label"
param atrPeriod integer default=10 min=2 max=300 "node_atr_period_label"
param multiplier number default=2.0 min=0.1 max=20 "node_multiplier_label")"},
    {60, R"(indicator.roc "ROC" indicator desc=node_indicator_roc_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "ROC"
param period integer default=12 min=1 max=500 "node_period_label")"},
    {61, R"(indicator.momentum "Momentum" indicator desc=node_indicator_momentum_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "Momentum"
param period integer default=10 min=1 max=500 "node_period_label")"},
    {62, R"(indicator.smoothed_momentum "Smoothed Momentum" indicator desc=node_indicator_smoothed_momentum_desc
in series data ohlcvSeries "node_kline_series_label"
out momentum data number "node_raw_momentum_label"
out value data number "node_smoothed_momentum_label"
out bull data boolType "node_bullish_label"
out bear data boolType "node_bearish_label"
param period integer default=10 min=1 max=500 "node_momentum_period_label"
param smooth integer default=3 min=1 max=200 "node_smoothing_period_label")"},
    {63, R"(indicator.wavetrend "WaveTrend" indicator desc=node_indicator_wavetrend_desc
in series data ohlcvSeries "node_kline_series_label"
out wt1 data number "WT1"
out wt2 data number "WT2"
out bull data boolType "node_bullish_condition_label"
out bear data boolType "node_bearish_condition_label"
out crossOver data boolType "node_cross_over_label"
out crossUnder data boolType "node_cross_under_label"
param channelLength integer default=9 min=1 max=300 "node_channel_period_label"
param averageLength integer default=12 min=1 max=300 "node_average_period_label"
param maLength integer default=3 min=1 max=100 "node_signal_smoothing_label"
param overbought number default=60.0 min=-500 max=500 "node_overbought_label"
param oversold number default=-60.0 min=-500 max=500 "node_oversold_label")"},
    {64, R"(indicator.aroon "Aroon" indicator desc=node_indicator_aroon_desc
in series data ohlcvSeries "node_kline_series_label"
out up data number "Aroon Up"
out down data number "Aroon Down"
out oscillator data number "Osc"
param period integer default=25 min=2 max=500 "node_period_label")"},
    {65, R"(indicator.cmf "CMF" indicator desc=node_indicator_cmf_desc
in series data ohlcvSeries "node_kline_series_label"
out value data number "CMF"
param period integer default=20 min=2 max=300 "node_period_label")"},
    {66, R"(indicator.pivot_points "Pivot Points" indicator desc=node_indicator_pivot_desc
in series data ohlcvSeries "node_kline_series_label"
out pp data number "PP"
out r1 data number "R1"
out r2 data number "R2"
out r3 data number "R3"
out s1 data number "S1"
out s2 data number "S2"
out s3 data number "S3"
param period integer default=20 min=2 max=500 "node_window_period_label")"},
};

TEST_F(CatalogKeyTest, IndicatorSchemasAreAsSpecified)
{
    expectSchemasAt(indicatorSchemas);
}

} // namespace
