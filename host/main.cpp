#include "app/app_main.h"
#include "app/single_instance.h"
#include "core/i18n/translation.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/heap_prefault.h"
#include "framework/method_channel.h"
#include "host/first_frame_preload.h"
#include "host/host_application.h"
#include "host/host_channels.h"
#include "host/preload_thread.h"

#include <QDir>
#include <QStandardPaths>

namespace {

void deliverOpenUrls(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        runDetached(MethodChannelHub::instance().invokeApp(QString::fromLatin1(AppMain::kDeepLinkChannel),
                                                           QStringLiteral("openUrl"), argument));
}

} // namespace

int main(int argc, char **argv)
{
    // The heap the first frame fills (about 8 MB with the window's backing
    // store) is grown here and faulted in on another thread while the main
    // thread builds it; fontconfig's configuration, the time zones and the
    // English table are read while the application object is built: all
    // from the one thread started here.
    PreloadThread preloadThread(HeapPrefault::grow(std::size_t(12) << 20),
                                FirstFramePreload::readAheadOfTheApplication);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("app.ombrix.terminal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
    HostApplication app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Ombrix"));

    QStringList arguments = app.arguments();
    arguments.removeFirst();

    const QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    // The folder of config.toml (the private temporary folder when the data
    // folder cannot be written), so every launch of this user finds one lock.
    QString lockFolder;
    try {
        lockFolder = AppDataDirectory::standard().configFolder();
    } catch (const std::exception &) {
        // A foreign temporary folder: the start-up fails on it and says why.
        lockFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    const QString lockPath = QDir(lockFolder).filePath(QStringLiteral("ombrix.lock"));
    SingleInstance instance(lockPath, QStringLiteral("app.ombrix.terminal-") + user, deliverOpenUrls);
    switch (instance.start(arguments)) {
    case SingleInstance::Outcome::Primary:
        break;
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::Unreachable:
        qWarning("Another Ombrix is running but did not answer; nothing was opened.");
        return 1;
    case SingleInstance::Outcome::TooLong:
        Translation::ensureRegistered();
        AppMain::showStartupFailureAndExit(i18n(QStringLiteral("startup_arguments_too_long")));
        return app.exec();
    }
    // database.db is opened and its tables checked beside the main thread
    // while it builds the rest of the start-up; the start-up's database
    // service takes the connection. Only here: a launch that hands over
    // opens no file of the running one.
    DatabaseService::openAhead({}, [&preloadThread](std::function<void()> work) {
        preloadThread.alongside(std::move(work));
    });
    AppMain::setStartupFailureHandler([&instance](const QString &message) {
        // Later launches must start afresh, not hand over to this process.
        instance.release();
        AppMain::showStartupFailureAndExit(message);
    });

    const FirstFramePreload preload(preloadThread);
    HostChannels::installWindowControl();
    HostChannels::installKeepAlive();
    HostChannels::loadChartPlugin();

    runDetached(AppMain::main(arguments));
    return app.exec();
}
