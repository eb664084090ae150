#pragma once

#include "chart/src/indicators/indicator_instance.h"

#include <functional>
#include <memory>
#include <typeindex>

class IndicatorSettingsActions;
class LumtraChartStyle;
class QWidget;

// What every settings panel is built from.
struct IndicatorSettingsPanelContext {
    IndicatorInstancePtr instance;
    const LumtraChartStyle &style;
    std::function<void()> onChanged;
    IndicatorSettingsActions &actions;
};

// The settings panel of an indicator, chosen by its renderer's exact type:
// a subclass of a listed renderer has no panel.
class IndicatorSettingsRegistry {
public:
    using Builder = std::function<QWidget *(const IndicatorSettingsPanelContext &)>;

    static bool hasPanel(const IndicatorRenderer &renderer);
    // None when the renderer's type has no entry (or the instance no renderer).
    static QWidget *buildPanel(const IndicatorSettingsPanelContext &context);

private:
    static const std::unordered_map<std::type_index, Builder> &registry();
};
