#pragma once

#include <QNetworkProxy>
#include <QString>

#include <functional>
#include <optional>

// What the operating system's proxy settings say.
struct SystemProxyInfo {
    std::optional<QString> url; // "http://host:port" (or "socks5://..." from Qt's query)
    bool autoConfig = false;    // a proxy auto-configuration script is in use; url is absent
    bool operator==(const SystemProxyInfo &) const = default;
};

// The proxy the HTTP client is built for.
struct ResolvedProxySetting {
    std::optional<QString> url;
    bool useSystem = false;
    // Whether the URL came from the user's own setting or the proxy
    // environment variables: such a proxy is never left for a direct
    // connection on traffic that carries credentials.
    bool configured = false;

    static ResolvedProxySetting direct() { return {}; }
    static ResolvedProxySetting system() { return {std::nullopt, true, false}; }
    // "system", "proxy:<url>" or "direct"; the HTTP client is rebuilt when it changes.
    QString cacheKey() const;
};

// The inputs of a resolution, read afresh every time.
struct ProxyPreferences {
    QString configuredProxy;    // the user's proxy setting, "" when none
    bool useSystemProxy = true; // consult the operating system's settings
};

// The outcome of asking the operating system; ok is false when it could not be asked.
struct SystemProxyRead {
    bool ok = false;
    std::optional<SystemProxyInfo> info;
};

// Decides, before every connection attempt, whether it goes through a proxy.
// Sources in order: the configured proxy, the proxy environment variables, the
// system settings (read at most once a minute). After a local proxy refused a
// connection, a 20-second bypass skips local and auto-configured proxies.
// Each network service owns one resolver, so their bypasses are independent.
class ProxyResolver {
public:
    struct Sources {
        std::function<ProxyPreferences()> preferences;
        std::function<QString(const char *name)> environment;
        std::function<SystemProxyRead()> systemProxy;
    };

    ProxyResolver();
    explicit ProxyResolver(Sources sources);

    // HTTP side.
    // keepConfiguredProxy: traffic that carries credentials never leaves a
    // proxy the user configured (in the settings or the environment), not
    // even during a bypass.
    ResolvedProxySetting resolveHttpSetting(bool keepConfiguredProxy = false);
    // WebSocket side: the rule text, or none to leave the client's default.
    std::optional<QString> resolveWebSocketRule(bool keepConfiguredProxy = false);
    // The rule in Qt's form, with the user name and password of the proxy
    // address it came from.
    QNetworkProxy resolveWebSocketProxy(bool keepConfiguredProxy = false);

    void startBypass();
    bool isBypassActive();
    bool shouldBypassLocalProxy(const QString &proxy);
    bool shouldBypassSystemProxy(const SystemProxyInfo &info);

    std::optional<QString> readEnvProxy() const;
    std::optional<SystemProxyInfo> readSystemProxyInfo();
    ProxyPreferences preferences() const;

    // Pure helpers.
    static bool isLocalProxyUrl(const QString &proxy);
    static QString normalizeProxyUrl(const QString &proxy);
    // "PROXY host:port; DIRECT" or "SOCKS5 host:port; DIRECT".
    static std::optional<QString> buildFindProxyDirective(const std::optional<QString> &url);
    // "PROXY host:port" or "SOCKS5 host:port", without a direct fallback.
    static std::optional<QString> toProxyString(const QString &proxy);
    // Qt's form of a rule text; none gives the application default.
    static QNetworkProxy toNetworkProxy(const std::optional<QString> &rule);
    // `proxy` with the user name and password of `url`
    // ("http://user:pass@host:port", percent-decoded) when both name the same
    // host and port; rule texts carry no credentials.
    static QNetworkProxy withCredentials(QNetworkProxy proxy, const QString &url);
    // The text with a proxy password shown as <redacted>, for the debug console.
    static QString redacted(const QString &text);
    static bool ruleAllowsDirectFallback(const std::optional<QString> &rule);

    // Reading `scutil --proxy` output (macOS).
    static QString readProxyValue(const QString &output, const QString &key);
    static QString normalizeProxyValue(const QString &value);
    static std::optional<SystemProxyInfo> parseMacProxyInfo(const QString &output);

    static Sources defaultSources();

private:
    Sources m_sources;
    std::optional<SystemProxyInfo> m_systemProxy;
    std::optional<qint64> m_systemProxyReadAtMs;
    std::optional<qint64> m_bypassDeadlineMs;
};
