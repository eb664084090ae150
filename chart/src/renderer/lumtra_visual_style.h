#pragma once

#include "chart/src/renderer/chart_text_painter.h"

#include <QMarginsF>
#include <QRgb>

// The look of scene texts and tables; the system uses the one constant
// instance, shared by the scene renderer and the table overlay.
struct LumtraVisualStyle {
    ChartTextStyle labelTextStyle{0xFFFFFFFF, 10, 500};
    ChartTextStyle tableTextStyle{0xFFFFFFFF, 11};
    QRgb tableBackgroundColor = 0xE610172A;
    QRgb tableBorderColor = 0xFF334155;
    QRgb titleBackgroundColor = 0xFF1E293B;
    double tableRadius = 10;
    QMarginsF tablePadding{8, 8, 8, 8};
    QMarginsF cellPadding{8, 6, 8, 6};

    static const LumtraVisualStyle &standard()
    {
        static const LumtraVisualStyle style;
        return style;
    }
};
