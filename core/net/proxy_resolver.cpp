#include "core/net/proxy_resolver.h"

#include "core/storage/config_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"

#include <QNetworkProxyFactory>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr qint64 kSystemProxyCacheMs = 60'000;
constexpr qint64 kBypassMs = 20'000;
const char *const kProxyVariables[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                       "http_proxy",  "ALL_PROXY",   "all_proxy"};

// Parses a proxy text, with "http://" in front when it names no host by itself.
QUrl parseProxy(const QString &proxy)
{
    const QString trimmed = proxy.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

int defaultPort(const QString &scheme)
{
    if (scheme.startsWith(QLatin1String("socks")))
        return 1080;
    return scheme == QLatin1String("https") ? 443 : 80;
}

SystemProxyRead readPlatformSystemProxy()
{
#ifdef Q_OS_MACOS
    QProcess process;
    process.start(QStringLiteral("scutil"), {QStringLiteral("--proxy")});
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit)
        return {false, std::nullopt};
    if (process.exitCode() != 0)
        return {true, std::nullopt};
    return {true, ProxyResolver::parseMacProxyInfo(QString::fromUtf8(process.readAllStandardOutput()))};
#else
    // Elsewhere Qt's own query of the system settings stands in for scutil.
    const QNetworkProxyQuery query(QUrl(QStringLiteral("https://www.example.com")));
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(query)) {
        if (proxy.hostName().isEmpty() || proxy.port() == 0)
            continue;
        const QString scheme = proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5")
                                                                          : QStringLiteral("http");
        if (proxy.type() == QNetworkProxy::Socks5Proxy || proxy.type() == QNetworkProxy::HttpProxy)
            return {true, SystemProxyInfo{QStringLiteral("%1://%2:%3").arg(scheme, proxy.hostName()).arg(proxy.port()),
                                          false}};
    }
    return {true, std::nullopt};
#endif
}

} // namespace

QString ResolvedProxySetting::cacheKey() const
{
    if (useSystem)
        return QStringLiteral("system");
    const QString trimmed = url.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("proxy:") + trimmed;
    return QStringLiteral("direct");
}

ProxyResolver::ProxyResolver() : ProxyResolver(defaultSources()) {}

ProxyResolver::ProxyResolver(Sources sources) : m_sources(std::move(sources)) {}

ProxyResolver::Sources ProxyResolver::defaultSources()
{
    Sources sources;
    sources.preferences = []() {
        const auto *config = ServiceLocator::instance().find<ConfigService>();
        return config ? ProxyPreferences{config->proxyUrl.value(), config->useSystemProxy.value()} : ProxyPreferences{};
    };
    sources.environment = [](const char *name) { return qEnvironmentVariable(name); };
    sources.systemProxy = readPlatformSystemProxy;
    return sources;
}

ProxyPreferences ProxyResolver::preferences() const
{
    return m_sources.preferences ? m_sources.preferences() : ProxyPreferences{};
}

std::optional<QString> ProxyResolver::readEnvProxy() const
{
    if (!m_sources.environment)
        return std::nullopt;
    for (const char *name : kProxyVariables) {
        const QString value = m_sources.environment(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

std::optional<SystemProxyInfo> ProxyResolver::readSystemProxyInfo()
{
    const qint64 now = Clock::current().nowMs();
    if (m_systemProxyReadAtMs && now - *m_systemProxyReadAtMs < kSystemProxyCacheMs)
        return m_systemProxy;
    // A read that fails is cached like one that finds nothing, so a missing
    // command is not started again before every connection.
    const SystemProxyRead read = m_sources.systemProxy ? m_sources.systemProxy() : SystemProxyRead{};
    m_systemProxy = read.info;
    m_systemProxyReadAtMs = now;
    return m_systemProxy;
}

void ProxyResolver::startBypass()
{
    m_systemProxy.reset();
    m_systemProxyReadAtMs.reset();
    m_bypassDeadlineMs = Clock::current().nowMs() + kBypassMs;
}

bool ProxyResolver::isBypassActive()
{
    if (!m_bypassDeadlineMs)
        return false;
    if (Clock::current().nowMs() < *m_bypassDeadlineMs)
        return true;
    m_bypassDeadlineMs.reset();
    return false;
}

bool ProxyResolver::shouldBypassLocalProxy(const QString &proxy)
{
    return isBypassActive() && isLocalProxyUrl(proxy);
}

bool ProxyResolver::shouldBypassSystemProxy(const SystemProxyInfo &info)
{
    if (!isBypassActive())
        return false;
    if (info.autoConfig)
        return true;
    const QString url = info.url.value_or(QString());
    return !url.trimmed().isEmpty() && isLocalProxyUrl(url);
}

ResolvedProxySetting ProxyResolver::resolveHttpSetting(bool keepConfiguredProxy)
{
    const ProxyPreferences prefs = preferences();
    const QString configured = prefs.configuredProxy.trimmed();
    const bool isConfigured = !configured.isEmpty();
    const std::optional<QString> explicitProxy = isConfigured ? std::optional<QString>(configured) : readEnvProxy();
    if (explicitProxy) {
        // A proxy from the environment binds credentials as the setting does.
        if (!keepConfiguredProxy && shouldBypassLocalProxy(*explicitProxy))
            return ResolvedProxySetting::direct();
        return {normalizeProxyUrl(*explicitProxy), false, true};
    }
    if (!prefs.useSystemProxy)
        return ResolvedProxySetting::direct();
    const std::optional<SystemProxyInfo> system = readSystemProxyInfo();
    if (!system || shouldBypassSystemProxy(*system))
        return ResolvedProxySetting::direct();
    if (system->autoConfig)
        return ResolvedProxySetting::system();
    const QString url = system->url.value_or(QString());
    if (url.isEmpty())
        return ResolvedProxySetting::direct();
    return {normalizeProxyUrl(url), false, false};
}

std::optional<QString> ProxyResolver::resolveWebSocketRule(bool keepConfiguredProxy)
{
    const ProxyPreferences prefs = preferences();
    const QString configured = prefs.configuredProxy.trimmed();
    const bool isConfigured = !configured.isEmpty();
    const std::optional<QString> explicitProxy = isConfigured ? std::optional<QString>(configured) : readEnvProxy();
    const QString direct = QStringLiteral("DIRECT");
    if (explicitProxy) {
        if (!keepConfiguredProxy && shouldBypassLocalProxy(*explicitProxy))
            return direct;
        return toProxyString(*explicitProxy);
    }
    if (prefs.useSystemProxy) {
        if (const std::optional<SystemProxyInfo> system = readSystemProxyInfo()) {
            if (shouldBypassSystemProxy(*system))
                return direct;
            if (system->autoConfig)
                return std::nullopt;
            const QString url = system->url.value_or(QString());
            if (!url.isEmpty())
                return toProxyString(url);
        }
    }
    return direct;
}

QNetworkProxy ProxyResolver::resolveWebSocketProxy(bool keepConfiguredProxy)
{
    QNetworkProxy proxy = toNetworkProxy(resolveWebSocketRule(keepConfiguredProxy));
    const QString configured = preferences().configuredProxy.trimmed();
    const std::optional<QString> source = !configured.isEmpty() ? std::optional<QString>(configured) : readEnvProxy();
    if (source)
        return withCredentials(std::move(proxy), *source);
    if (m_systemProxy && m_systemProxy->url)
        return withCredentials(std::move(proxy), *m_systemProxy->url);
    return proxy;
}

QNetworkProxy ProxyResolver::withCredentials(QNetworkProxy proxy, const QString &url)
{
    const QUrl parsed = parseProxy(url);
    if (parsed.isEmpty() || parsed.userName().isEmpty())
        return proxy;
    const int port = parsed.port() >= 0 ? parsed.port() : defaultPort(parsed.scheme().toLower());
    // Credentials only go to the proxy they were written for.
    if (proxy.hostName().compare(parsed.host(), Qt::CaseInsensitive) != 0 || proxy.port() != port)
        return proxy;
    proxy.setUser(parsed.userName(QUrl::FullyDecoded));
    proxy.setPassword(parsed.password(QUrl::FullyDecoded));
    return proxy;
}

QString ProxyResolver::redacted(const QString &text)
{
    static const QRegularExpression password(QStringLiteral("(://[^:/@\\s]*:)[^@/\\s]*@"));
    QString result = text;
    return result.replace(password, QStringLiteral("\\1<redacted>@"));
}

bool ProxyResolver::isLocalProxyUrl(const QString &proxy)
{
    const QUrl url = parseProxy(proxy);
    if (url.isEmpty())
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
           || host == QLatin1String("[::1]");
}

QString ProxyResolver::normalizeProxyUrl(const QString &proxy)
{
    // Any text that names its scheme stays as it is: "http://" in front of
    // "socks4://host" would turn the scheme into the proxy's host name.
    if (proxy.contains(QLatin1String("://")))
        return proxy;
    return QStringLiteral("http://") + proxy;
}

std::optional<QString> ProxyResolver::buildFindProxyDirective(const std::optional<QString> &url)
{
    if (!url || url->trimmed().isEmpty())
        return std::nullopt;
    const QUrl parsed = parseProxy(*url);
    if (parsed.isEmpty())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port() >= 0 ? parsed.port() : defaultPort(scheme);
    const QString kind = scheme.startsWith(QLatin1String("socks")) ? QStringLiteral("SOCKS5") : QStringLiteral("PROXY");
    return QStringLiteral("%1 %2:%3; DIRECT").arg(kind, parsed.host()).arg(port);
}

std::optional<QString> ProxyResolver::toProxyString(const QString &proxy)
{
    if (proxy.trimmed().isEmpty())
        return std::nullopt;
    const QUrl parsed = parseProxy(proxy);
    if (parsed.isEmpty())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port() >= 0 ? parsed.port() : defaultPort(scheme);
    if (port <= 0)
        return std::nullopt;
    const bool socks = scheme == QLatin1String("socks5") || scheme == QLatin1String("socks");
    return QStringLiteral("%1 %2:%3")
        .arg(socks ? QStringLiteral("SOCKS5") : QStringLiteral("PROXY"), parsed.host())
        .arg(port);
}

QNetworkProxy ProxyResolver::toNetworkProxy(const std::optional<QString> &rule)
{
    if (!rule)
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    const QString first = rule->section(QLatin1Char(';'), 0, 0).trimmed();
    if (first == QLatin1String("DIRECT"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString kind = first.section(QLatin1Char(' '), 0, 0);
    const QString address = first.section(QLatin1Char(' '), 1).trimmed();
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const quint16 port = static_cast<quint16>(address.mid(colon + 1).toUInt());
    const auto type = kind == QLatin1String("SOCKS5") ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    return QNetworkProxy(type, host, port);
}

bool ProxyResolver::ruleAllowsDirectFallback(const std::optional<QString> &rule)
{
    return rule && rule->endsWith(QLatin1String("; DIRECT"));
}

QString ProxyResolver::readProxyValue(const QString &output, const QString &key)
{
    for (const QString &rawLine : output.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(key))
            continue;
        const QString rest = line.mid(key.size()).trimmed();
        if (rest.startsWith(QLatin1Char(':')))
            return rest.mid(1).trimmed();
    }
    return {};
}

QString ProxyResolver::normalizeProxyValue(const QString &value)
{
    QString text = value.trimmed();
    for (const QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (text.size() >= 2 && text.startsWith(quote) && text.endsWith(quote))
            text = text.mid(1, text.size() - 2);
    }
    return text.trimmed();
}

std::optional<SystemProxyInfo> ProxyResolver::parseMacProxyInfo(const QString &output)
{
    const auto value = [&output](const char *key) {
        return normalizeProxyValue(readProxyValue(output, QString::fromLatin1(key)));
    };
    if (value("ProxyAutoConfigEnable") == QLatin1String("1") && !value("ProxyAutoConfigURLString").isEmpty())
        return SystemProxyInfo{std::nullopt, true};
    const auto entry = [&value](const char *enable, const char *host,
                                const char *port) -> std::optional<SystemProxyInfo> {
        if (value(enable) != QLatin1String("1") || value(host).isEmpty() || value(port).isEmpty())
            return std::nullopt;
        return SystemProxyInfo{QStringLiteral("http://%1:%2").arg(value(host), value(port)), false};
    };
    if (auto https = entry("HTTPSEnable", "HTTPSProxy", "HTTPSPort"))
        return https;
    return entry("HTTPEnable", "HTTPProxy", "HTTPPort");
}
