#pragma once

#include "chart/src/indicators/indicator_instance.h"

#include <QCoroTask>

#include <functional>

class LumtraChartStyle;
class QWidget;

// Opens the settings dialog of one indicator (modal, over the chart's
// window). The dialog calls onChanged whenever a setting changed; the task
// completes when it closes.
class IndicatorSettingsDialog {
public:
    virtual ~IndicatorSettingsDialog() = default;
    virtual QCoro::Task<> show(QWidget *context, IndicatorInstancePtr instance, std::function<void()> onChanged,
                               const LumtraChartStyle &style) = 0;
};
