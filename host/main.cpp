#include "app_main.h"
#include "common/framework/async.h"
#include "host/host_application.h"
#include "host/host_channels.h"
#include "host/single_instance.h"

#include <QDir>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("app.ombrix.terminal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
    HostApplication app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Ombrix"));

    QStringList arguments = app.arguments();
    arguments.removeFirst();

    const QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    SingleInstance instance(QStringLiteral("app.ombrix.terminal-") + user);
    if (instance.forwardToRunningInstance(arguments))
        return 0;
    instance.listen();

    HostChannels::installWindowControl();
    HostChannels::installKeepAlive();
    HostChannels::loadChartPlugin();

    runDetached(AppMain::main(arguments));
    return app.exec();
}
