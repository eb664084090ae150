#pragma once

// How the pointer drives a chart's crosshair: it follows the pointer in both
// modes and snaps to candle centres, with its lines drawn, only in
// `crosshair`. Shared with the application's chart settings.
enum class ChartPointerMode { crosshair, mouse };
