#include "core/shell/app_update_service.h"

#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "core/shell/app_info_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kLogPrefix = QStringLiteral("[Updater]");

void log(const QString &line)
{
    debugPrint(kLogPrefix + line);
}

QString toText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return value.toVariant().toString();
    }
}

int toInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number >= double(std::numeric_limits<int>::max())
            || number <= double(std::numeric_limits<int>::min()))
            return 0;
        return int(number); // truncates
    }
    bool ok = false;
    const int parsed = toText(value).trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

bool toBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    const QString text = toText(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Double:
        return QStringLiteral("num");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    default:
        return QStringLiteral("Null");
    }
}

// The feed address named by one object, before normalising.
QString pickFeedValue(const QJsonObject &object)
{
    static const char *const keys[] = {"feedUrl",    "feedURL",     "feed_url", "appcastUrl",
                                       "appcastURL", "appcast_url", "appcast",  "feed"};
    for (const char *key : keys) {
        const QString value = toText(object.value(QLatin1String(key))).trimmed();
        if (!value.isEmpty())
            return value;
    }
    const QString url = toText(object.value(QLatin1String("url"))).trimmed();
    return url.toLower().endsWith(QLatin1String(".xml")) ? url : QString();
}

QList<QJsonObject> itemMaps(const QJsonObject &payload)
{
    const QJsonValue items = payload.value(QLatin1String("items"));
    QList<QJsonObject> maps;
    if (items.isObject())
        maps.append(items.toObject());
    for (const QJsonValue &item : items.toArray())
        if (item.isObject())
            maps.append(item.toObject());
    return maps;
}

} // namespace

AppUpdateService::AppUpdateService(std::unique_ptr<UpdaterBackend> backend, QString platform)
    : m_backend(std::move(backend)), m_platform(std::move(platform))
{
}

AppUpdateService::~AppUpdateService()
{
    *m_alive = false;
    onClose();
}

QString AppUpdateService::buildPlatform()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QCoro::Task<AppUpdateService *> AppUpdateService::init()
{
    attachListener();
    co_return this;
}

void AppUpdateService::attachListener()
{
    if (m_listenerAttached)
        return;
    UpdaterListener listener;
    listener.onError = [](const QString &error) {
        log(QStringLiteral("[native][error] ") + (error.isEmpty() ? QStringLiteral("unknown error") : error));
    };
    listener.onChecking = [](int items) { log(QStringLiteral("[native][checking] items=%1").arg(items)); };
    listener.onUpdateAvailable = [this](const UpdaterItem &item) { handleAvailable(item, "available"); };
    listener.onDownloaded = [this](const UpdaterItem &item) { handleAvailable(item, "downloaded"); };
    listener.onNoUpdate = [this](const std::optional<QString> &text) {
        log(QStringLiteral("[native][not-available] ") + text.value_or(QStringLiteral("no update")));
        if (currentBuildNumber() >= m_remoteShortVersion)
            clearRemoteState();
    };
    listener.onBeforeQuit = [](const UpdaterItem &item) {
        log(QStringLiteral("[native][before-quit] version=") + item.version);
    };
    m_backend->setListener(std::move(listener));
    m_listenerAttached = true;
}

void AppUpdateService::handleAvailable(const UpdaterItem &item, const char *event)
{
    QString version = item.displayVersion.trimmed();
    if (version.isEmpty())
        version = item.version.trimmed();
    if (!version.isEmpty())
        availableVersion.set(version);
    updateAvailable.set(true);
    log(QStringLiteral("[native][%1] version=%2 fileUrl=%3").arg(QLatin1String(event), version, item.fileUrl));
}

void AppUpdateService::onClose()
{
    m_firstCheckTimer.cancel();
    m_periodicTimer.cancel();
    if (m_listenerAttached) {
        m_backend->setListener(std::nullopt);
        m_listenerAttached = false;
    }
}

void AppUpdateService::startWatcher()
{
    if (m_watcherStarted) {
        log(QStringLiteral("[watcher][skip] already started"));
        return;
    }
    m_watcherStarted = true;
    log(QStringLiteral("[watcher][start] platform=%1 version=%2 build=%3 initialDelay=1m interval=10m")
            .arg(m_platform, currentVersion(), QString::number(currentBuildNumber())));
    m_firstCheckTimer.startSingleShot(firstCheckDelay, [this] {
        log(QStringLiteral("[watcher][first-check] delay=1m checking=%1 nativeCheckRunning=%2")
                .arg(boolText(checking()), boolText(m_nativeCheckRunning)));
        runDetached(refreshUpdateState());
        m_periodicTimer.startPeriodic(checkInterval, [this] {
            log(QStringLiteral("[watcher][tick] interval=10m checking=%1 nativeCheckRunning=%2 updateAvailable=%3")
                    .arg(boolText(checking()), boolText(m_nativeCheckRunning), boolText(updateAvailable())));
            runDetached(refreshUpdateState());
        });
    });
}

QString AppUpdateService::buildUpdaterUri() const
{
    return VendorEndpoints::updaterUrl() + QStringLiteral("?platform=") + m_platform + QStringLiteral("&t=")
           + QString::number(Clock::current().nowMs());
}

QCoro::Task<> AppUpdateService::refreshUpdateState()
{
    if (checking()) {
        log(QStringLiteral("[check][skip] metadata check already running"));
        co_return;
    }
    checking.set(true);
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QString url = buildUpdaterUri();
        log(QStringLiteral("[check][send] url=%1 currentVersion=%2 currentBuild=%3 triggerNativeCheck=true "
                           "inBackground=true")
                .arg(url, currentVersion(), QString::number(currentBuildNumber())));
        const std::optional<RemoteAutoUpdateConfig> candidate = co_await resolveRemoteConfig(url);
        if (!*alive)
            co_return;
        if (!candidate) {
            clearRemoteState();
            log(QStringLiteral("[check][none] currentVersion=%1 currentBuild=%2")
                    .arg(currentVersion(), QString::number(currentBuildNumber())));
        } else {
            applyRemoteState(*candidate);
            if (candidate->feedUrl.isEmpty()) {
                log(QStringLiteral("[feed][missing] version=%1 shortVersion=%2 platform=%3")
                        .arg(candidate->version, QString::number(candidate->shortVersion), candidate->platform));
            } else {
                ensureFeedConfigured(candidate->feedUrl);
                co_await runNativeCheck(true, QStringLiteral("poll"));
            }
        }
    } catch (const std::exception &error) {
        log(QStringLiteral("[check][error] ") + QString::fromUtf8(error.what()));
    }
    if (*alive)
        checking.set(false);
}

QCoro::Task<bool> AppUpdateService::openUpdateFlow()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QString url = buildUpdaterUri();
        const std::optional<RemoteAutoUpdateConfig> candidate = co_await resolveRemoteConfig(url);
        if (!*alive)
            co_return false;
        if (!candidate) {
            clearRemoteState();
            log(QStringLiteral("[native-open][skip] no remote update config"));
            co_return false;
        }
        applyRemoteState(*candidate);
        if (candidate->feedUrl.isEmpty()) {
            log(QStringLiteral("[native-open][skip] version=%1 feedUrl is empty").arg(candidate->version));
            co_return false;
        }
        ensureFeedConfigured(candidate->feedUrl);
        if (!m_backend->isAvailable()) {
            log(QStringLiteral("[native-open][skip] version=%1 updater unavailable on %2")
                    .arg(candidate->version, m_platform));
            co_return false;
        }
        co_await runNativeCheck(false, QStringLiteral("interactive"));
        co_return true;
    } catch (const std::exception &error) {
        log(QStringLiteral("[native-open][error] ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

bool AppUpdateService::canOpenNativeUpdateFlow() const
{
    return m_backend->isAvailable() && !configuredFeedUrl().trimmed().isEmpty();
}

QCoro::Task<std::optional<RemoteAutoUpdateConfig>> AppUpdateService::resolveRemoteConfig(QString url)
{
    const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(url);
    log(QStringLiteral("[check][resp] status=%1 raw=%2").arg(response.statusCode).arg(truncateForLog(response.body)));
    if (response.statusCode < 200 || response.statusCode > 299)
        throw AppError(QStringLiteral("更新检查请求失败: http %1").arg(response.statusCode));
    co_return resolveCandidate(response.body.toUtf8(), m_platform, currentBuildNumber(), VendorEndpoints::apiBaseUrl());
}

std::optional<RemoteAutoUpdateConfig> AppUpdateService::resolveCandidate(const QByteArray &body,
                                                                         const QString &platform, int currentBuild,
                                                                         const QString &apiBase)
{
    QJsonParseError parseError;
    // Wrapped so that a top level of any type parses.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1
        || document.array().first().isNull())
        throw AppError(QStringLiteral("FormatException: 更新检查响应不是合法 JSON"));
    const QJsonValue top = document.array().first();
    if (!top.isObject())
        throw AppError(QStringLiteral("FormatException: 更新响应结构不是对象: ") + jsonTypeName(top));
    const QJsonObject root = top.toObject();
    const QJsonValue data = root.value(QLatin1String("data"));
    const QJsonObject payload = data.isObject() ? data.toObject() : root;

    std::optional<RemoteAutoUpdateConfig> best;
    for (const QJsonObject &item : itemMaps(payload)) {
        RemoteAutoUpdateConfig config;
        config.version = toText(item.value(QLatin1String("version"))).trimmed();
        config.shortVersion = toInt(item.value(QLatin1String("shortVersion")));
        config.mandatory = toBool(item.value(QLatin1String("mandatory")));
        config.platform = toText(item.value(QLatin1String("platform"))).trimmed();
        if (config.platform.isEmpty())
            config.platform = QStringLiteral("macos");
        if (config.platform.toLower() != platform)
            continue;
        for (const QJsonObject *source : {&item, &payload, &root}) {
            config.feedUrl = normalizeFeedUrl(pickFeedValue(*source), apiBase);
            if (!config.feedUrl.isEmpty())
                break;
        }
        if (!best || config.shortVersion > best->shortVersion) // the earlier of equals wins
            best = config;
    }
    if (best && currentBuild < best->shortVersion)
        return best;
    return std::nullopt;
}

QString AppUpdateService::normalizeFeedUrl(const QString &text, const QString &apiBase)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    const QUrl absolute = parsed.scheme().isEmpty() ? QUrl(apiBase + u'/').resolved(parsed) : parsed;
    if (!absolute.isValid())
        return {};
    // The self-updater downloads and installs what the feed names: only https.
    if (absolute.scheme().toLower() != QLatin1String("https")) {
        log(QStringLiteral("[feed][ignored] not https url=") + absolute.toString());
        return {};
    }
    return absolute.toString();
}

QString AppUpdateService::truncateForLog(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    text = text.trimmed();
    if (text.size() > 1200)
        text = text.left(1200) + QStringLiteral("...");
    return text;
}

void AppUpdateService::applyRemoteState(const RemoteAutoUpdateConfig &config)
{
    m_remoteShortVersion = config.shortVersion;
    updateAvailable.set(true);
    availableVersion.set(config.version);
    mandatory.set(config.mandatory);
    log(QStringLiteral("[check][hit] version=%1 shortVersion=%2 mandatory=%3 platform=%4 feedUrl=%5")
            .arg(config.version, QString::number(config.shortVersion), boolText(config.mandatory), config.platform,
                 config.feedUrl));
}

void AppUpdateService::clearRemoteState()
{
    m_remoteShortVersion = 0;
    updateAvailable.set(false);
    availableVersion.set(QString());
    mandatory.set(false);
}

void AppUpdateService::ensureFeedConfigured(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty() || trimmed == configuredFeedUrl())
        return;
    log(QStringLiteral("[feed][set] url=") + trimmed);
    m_backend->setFeedUrl(trimmed);
    m_backend->setScheduledCheckInterval(0); // the watcher decides when to check
    configuredFeedUrl.set(trimmed);
}

QCoro::Task<> AppUpdateService::runNativeCheck(bool inBackground, QString reason)
{
    if (!m_backend->isAvailable()) {
        log(QStringLiteral("[native-check][skip] reason=%1 updater unavailable on %2").arg(reason, m_platform));
        co_return;
    }
    if (m_nativeCheckRunning) {
        log(QStringLiteral("[native-check][skip] reason=%1 native check already running").arg(reason));
        co_return;
    }
    m_nativeCheckRunning = true;
    log(QStringLiteral("[native-check][start] reason=%1 inBackground=%2 feedUrl=%3")
            .arg(reason, boolText(inBackground), configuredFeedUrl()));
    const std::shared_ptr<bool> alive = m_alive;
    try {
        co_await m_backend->checkForUpdates(inBackground);
    } catch (...) {
        if (*alive)
            m_nativeCheckRunning = false;
        throw;
    }
    if (*alive)
        m_nativeCheckRunning = false;
}

QString AppUpdateService::currentVersion() const
{
    const AppInfoService *info = ServiceLocator::instance().find<AppInfoService>();
    return info ? info->version() : QStringLiteral("--");
}

int AppUpdateService::currentBuildNumber() const
{
    const AppInfoService *info = ServiceLocator::instance().find<AppInfoService>();
    if (!info)
        return 0;
    bool ok = false;
    const int build = info->buildNumber().trimmed().toInt(&ok);
    return ok ? build : 0;
}
