#pragma once

#include "plugin/plugin_registrar.h"

// The chart module's native plug-in: opens the channel "lumtra_chart" and
// answers "getPlatformVersion".
class LumtraChartPlugin {
public:
    static constexpr auto kChannel = "lumtra_chart";

    static void registerWith(PluginRegistrar *registrar);
    static void handle(const QString &method, const QVariant &arguments, const PluginMethodResult &result);
    static QString platformVersion();
};

extern "C" Q_DECL_EXPORT void lumtra_chart_register(PluginRegistrar *registrar);
extern "C" Q_DECL_EXPORT const double lumtra_chartVersionNumber;
extern "C" Q_DECL_EXPORT const char lumtra_chartVersionString[];
