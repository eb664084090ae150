#include "plugin/lumtra_chart_plugin.h"

#include <QSysInfo>

extern "C" const double lumtra_chartVersionNumber = 1.0;
extern "C" const char lumtra_chartVersionString[] = "@(#)PROGRAM:lumtra_chart  PROJECT:lumtra_chart-1\n";

void LumtraChartPlugin::registerWith(PluginRegistrar *registrar)
{
    registrar->addMethodCallDelegate(QString::fromLatin1(kChannel), &LumtraChartPlugin::handle);
}

void LumtraChartPlugin::handle(const QString &method, const QVariant &, const PluginMethodResult &result)
{
    if (method == u"getPlatformVersion")
        result.success(platformVersion());
    else
        result.notImplemented();
}

QString LumtraChartPlugin::platformVersion()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS ") + QSysInfo::productVersion();
#else
    // The operating system's name and its version text, unchanged.
    return QSysInfo::kernelType().isEmpty() ? QStringLiteral("Unknown ")
                                            : QSysInfo::kernelType().at(0).toUpper() + QSysInfo::kernelType().mid(1)
                                                  + u' ' + QSysInfo::kernelVersion();
#endif
}

extern "C" void lumtra_chart_register(PluginRegistrar *registrar)
{
    LumtraChartPlugin::registerWith(registrar);
}
