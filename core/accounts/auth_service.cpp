#include "core/accounts/auth_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace {

// The preferences file: the configured one, else one in the product's own
// configuration folder (the application's default settings would make a
// folder named after no organisation).
QString preferencesFile(const QString &configured)
{
    if (!configured.isEmpty())
        return configured;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

const QStringList kTokenNames = {QStringLiteral("access_token"), QStringLiteral("access-token"),
                                 QStringLiteral("token"),        QStringLiteral("authorization"),
                                 QStringLiteral("x-auth-token"), QStringLiteral("auth-token")};

QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QVariant decoded(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).toVariant();
}

QString textOf(const QVariant &value)
{
    return value.isNull() || !value.isValid() ? QString() : value.toString();
}

} // namespace

AuthService::AuthService(AuthServiceOptions options) : m_options(std::move(options))
{
    if (!m_options.secrets)
        m_options.secrets = std::make_shared<KeychainSecretStore>();
}

AuthService::~AuthService()
{
    *m_alive = false;
}

// ---- Reply readers -------------------------------------------------------

QVariantMap AuthService::normalizeMap(const QVariant &value)
{
    return RowReaders::map(value);
}

int AuthService::toInt(const QVariant &value)
{
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toInt();
    if (value.typeId() == QMetaType::Double && value.toDouble() == std::floor(value.toDouble()))
        return value.toInt();
    bool ok = false;
    const int parsed = textOf(value).trimmed().toInt(&ok);
    return ok ? parsed : -1;
}

QString AuthService::extractTokenFromCookieChain(const QString &text)
{
    for (const QString &raw : text.split(QLatin1Char(';'))) {
        const QString part = raw.trimmed();
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        if (kTokenNames.contains(name) && !value.isEmpty())
            return value;
    }
    return {};
}

QString AuthService::normalizeTokenCandidate(const QString &candidate)
{
    QString text = candidate.trimmed();
    if (text.isEmpty())
        return {};
    if (text.size() >= 2
        && ((text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            || (text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))))) {
        text = text.mid(1, text.size() - 2).trimmed();
        if (text.isEmpty())
            return {};
    }
    if (text.toLower().startsWith(QLatin1String("bearer ")))
        return text.mid(7).trimmed();
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        const QString name = text.left(eq).trimmed().toLower();
        if (kTokenNames.contains(name))
            return text.mid(eq + 1).trimmed();
        if (name == QLatin1String("set-cookie") || name == QLatin1String("cookie"))
            return extractTokenFromCookieChain(text.mid(eq + 1));
    }
    if (text.contains(QLatin1Char(';')))
        return extractTokenFromCookieChain(text);
    // A "name=value" of another name that is no cookie chain is taken whole.
    return text;
}

QString AuthService::resolveToken(const QVariantMap &body, const QVariantMap &data,
                                  const QMap<QString, QString> &headers)
{
    QStringList candidates;
    for (const char *key : {"token", "access_token", "Authorization"})
        candidates << textOf(body.value(QString::fromLatin1(key)));
    for (const char *key : {"token", "access_token", "accessToken", "auth_token"})
        candidates << textOf(data.value(QString::fromLatin1(key)));
    for (const char *key : {"authorization", "Authorization", "token", "x-auth-token", "X-Auth-Token", "access-token",
                            "Access-Token", "set-cookie", "Set-Cookie", "cookie", "Cookie"})
        candidates << headers.value(QString::fromLatin1(key));
    for (const QString &candidate : candidates) {
        const QString token = normalizeTokenCandidate(candidate);
        if (!token.isEmpty())
            return token;
    }
    return {};
}

QVariantMap AuthService::resolveUserInfo(const QVariantMap &body, const QVariantMap &data, const QString &email)
{
    if (!data.isEmpty())
        return data;
    QVariantMap merged;
    for (const char *key : {"user", "result", "profile"}) {
        const QVariantMap part = normalizeMap(body.value(QString::fromLatin1(key)));
        for (auto it = part.begin(); it != part.end(); ++it)
            merged.insert(it.key(), it.value());
    }
    if (merged.isEmpty())
        merged.insert(QStringLiteral("email"), email);
    return merged;
}

QVariantMap AuthService::resolveUserInfoPayload(const QVariantMap &body)
{
    const QVariantMap data = normalizeMap(body.value(QStringLiteral("data")));
    if (!data.isEmpty())
        return data;
    const QVariantMap user = normalizeMap(body.value(QStringLiteral("user")));
    if (!user.isEmpty())
        return user;
    if (body.contains(QStringLiteral("uid"))) {
        QVariantMap copy = body;
        for (const char *key : {"code", "msg", "message"})
            copy.remove(QString::fromLatin1(key));
        return copy;
    }
    return {};
}

QList<QPair<QString, QString>> AuthService::buildAuthHeaders(const QString &token)
{
    const QString t = token.trimmed();
    const QString authorization = t.toLower().startsWith(QLatin1String("bearer ")) ? t : QStringLiteral("Bearer ") + t;
    return {{QStringLiteral("Authorization"), authorization},
            {QStringLiteral("X-Auth-Token"), t},
            {QStringLiteral("x-auth-token"), t},
            {QStringLiteral("access-token"), t},
            {QStringLiteral("token"), t}};
}

QString AuthService::redactReply(const QString &body)
{
    // "name": "value" and name=value pairs whose name speaks of a token,
    // cookie, secret or password.
    static const QRegularExpression
        json(QStringLiteral(
                 R"re(("[^"]*(?:token|authorization|cookie|secret|password|session)[^"]*"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression
        pair(QStringLiteral(R"(((?:token|authorization|cookie|secret|password|session)[\w-]*\s*=\s*)[^;&\s"]+)"),
             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"((bearer\s+)[^\s"]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = body;
    text.replace(json, QStringLiteral("\\1\"<redacted>\""));
    text.replace(pair, QStringLiteral("\\1<redacted>"));
    text.replace(bearer, QStringLiteral("\\1<redacted>"));
    return text;
}

// ---- Stored entries ------------------------------------------------------

void AuthService::removeSettingsValue(const QString &key)
{
    QSettings(preferencesFile(m_options.settingsFile), QSettings::IniFormat).remove(key);
}

void AuthService::persistUserInfo(const QVariantMap &info)
{
    // The preferences are a clear file: the session token lives only in the secret store.
    QVariantMap kept = info;
    for (const char *key : {"token", "access_token", "accessToken", "auth_token", "refreshToken", "refresh_token"})
        kept.remove(QString::fromLatin1(key));
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(kept)).toJson(QJsonDocument::Compact));
    QSettings(preferencesFile(m_options.settingsFile), QSettings::IniFormat).setValue(kUserInfoEntry, json);
}

QCoro::Task<> AuthService::persistSession(QString token, QVariantMap info)
{
    persistUserInfo(info);
    co_await m_options.secrets->write(kTokenEntry, token);
}

bool AuthService::hasSession() const
{
    return isLoggedIn.value() || !token.value().value_or(QString()).trimmed().isEmpty() || !userInfo.value().isEmpty();
}

// ---- Session -------------------------------------------------------------

QCoro::Task<> AuthService::initFromStorage()
{
    // Both entries below from one read of the preferences file.
    std::optional<QSettings> preferences;
    const auto preference = [&](const QString &key) {
        if (!preferences)
            preferences.emplace(preferencesFile(m_options.settingsFile), QSettings::IniFormat);
        return preferences->value(key).toString();
    };
    QString stored;
    try {
        std::optional<QString> fromKeychain = co_await m_options.secrets->read(kTokenEntry);
        stored = fromKeychain.value_or(QString());
        if (stored.isEmpty()) {
            // An earlier version kept the token in the preferences: move it.
            const QString legacy = preference(kTokenEntry);
            if (!legacy.trimmed().isEmpty()) {
                co_await m_options.secrets->write(kTokenEntry, legacy);
                removeSettingsValue(kTokenEntry);
                stored = legacy;
            }
        }
    } catch (const std::exception &error) {
        // A locked keychain: start signed out, keep the stored token for the
        // next start.
        debugPrint(QStringLiteral("[auth][token-read-failed] error=%1").arg(QString::fromUtf8(error.what())));
        stored.clear();
    }
    if (!stored.trimmed().isEmpty()) {
        token.set(stored);
        isLoggedIn.set(true);
    }
    const QString info = preference(kUserInfoEntry);
    if (!info.trimmed().isEmpty()) {
        userInfo.set(normalizeMap(decoded(info)));
        // An earlier version kept the token inside it too: written again without.
        persistUserInfo(userInfo.value());
    }
}

QCoro::Task<bool> AuthService::login(QString email, QString password)
{
    const QString body =
        QStringLiteral(R"({"type":"MacOs","email":%1,"password":%2})").arg(jsonString(email), jsonString(password));
    HttpRequestOptions options;
    options.data = body.toUtf8();
    options.signedTraffic = true;
    const quint64 generation = ++m_sessionGeneration;
    int status = 0;
    QString replyText;
    QMap<QString, QString> headers;
    try {
        auto response = HttpService::to().post(VendorEndpoints::apiBaseUrl() + QStringLiteral("/auth/login"), options);
        const HttpServiceResponse<QJsonValue> reply = co_await std::move(response);
        status = reply.statusCode;
        replyText = reply.body;
        headers = reply.headers;
    } catch (const HttpServiceError &error) {
        if (error.kind() != HttpServiceError::Kind::badResponse)
            throw AppError(i18n(QStringLiteral("network_unavailable_retry_later")));
        status = error.statusCode();
        replyText = error.body();
        headers = error.headers();
    }
    if (status == 0)
        throw AppError(i18n(QStringLiteral("network_unavailable_retry_later")));
    const QVariantMap reply = normalizeMap(decoded(replyText));
    const QVariant msg = reply.value(QStringLiteral("msg"));
    QString message = msg.isValid() && !msg.isNull() ? msg.toString().trimmed() : i18n(QStringLiteral("login_failed"));
    if (toInt(reply.value(QStringLiteral("code"))) == 0) {
        const QVariantMap data = normalizeMap(reply.value(QStringLiteral("data")));
        const QString newToken = resolveToken(reply, data, headers);
        if (!newToken.isEmpty()) {
            QVariantMap info = resolveUserInfo(reply, data, email);
            const QString replyEmail = textOf(info.value(QStringLiteral("email"))).trimmed();
            info.insert(QStringLiteral("email"), replyEmail.isEmpty() ? email : replyEmail);
            co_await persistSession(newToken, info);
            if (generation != m_sessionGeneration)
                co_return false; // signed out while storing
            token.set(newToken);
            userInfo.set(info);
            isLoggedIn.set(true);
            startUserInfoWatcher(false);
            co_return true;
        }
        // The raw reply is never shown: it may carry session values.
        debugPrint(
            QStringLiteral("[auth][login-missing-token] status=%1 body=%2").arg(status).arg(redactReply(replyText)));
        message = i18n(QStringLiteral("login_response_missing_token"),
                       {{QStringLiteral("body"),
                         msg.isValid() && !msg.isNull() ? msg.toString().trimmed() : QString::number(status)}});
    }
    throw AppError(message);
}

void AuthService::startUserInfoWatcher(bool refreshImmediately)
{
    m_userInfoTimer.cancel();
    if (!isLoggedIn.value() || token.value().value_or(QString()).trimmed().isEmpty())
        return;
    if (refreshImmediately)
        runDetached(refreshUserInfoNow());
    m_userInfoTimer.startPeriodic(20s, [this] { runDetached(refreshUserInfoNow()); });
}

void AuthService::stopUserInfoWatcher()
{
    m_userInfoTimer.cancel();
}

QCoro::Task<bool> AuthService::refreshUserInfoNow()
{
    if (m_refreshingUserInfo)
        co_return false;
    const QString current = token.value().value_or(QString()).trimmed();
    if (!isLoggedIn.value() || current.isEmpty())
        co_return false;
    m_refreshingUserInfo = true;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_sessionGeneration;
    bool stored = false;
    try {
        HttpRequestOptions options;
        for (const auto &[name, value] : buildAuthHeaders(current))
            options.headers.insert(name, value);
        auto request = HttpService::to().get(VendorEndpoints::apiBaseUrl() + QStringLiteral("/user/info"), options);
        const HttpServiceResponse<QJsonValue> reply = co_await std::move(request);
        if (!*alive)
            co_return false;
        const QVariantMap body = normalizeMap(decoded(reply.body));
        const QVariantMap payload = resolveUserInfoPayload(body);
        const bool accepted = reply.statusCode != 0
                              && !(body.contains(QStringLiteral("code"))
                                   && toInt(body.value(QStringLiteral("code"))) != 0)
                              && !payload.isEmpty();
        // A reply for a session that has ended since is dropped.
        if (accepted && generation == m_sessionGeneration && isLoggedIn.value()) {
            QVariantMap info = userInfo.value();
            for (auto it = payload.begin(); it != payload.end(); ++it)
                info.insert(it.key(), it.value());
            persistUserInfo(info);
            userInfo.set(info);
            stored = true;
        }
    } catch (const std::exception &error) {
        if (!*alive)
            co_return false;
        debugPrint(
            QStringLiteral("[auth][user-info-failed] error=%1").arg(redactReply(QString::fromUtf8(error.what()))));
    }
    m_refreshingUserInfo = false;
    co_return stored;
}

QCoro::Task<> AuthService::clearSession()
{
    ++m_sessionGeneration;
    stopUserInfoWatcher();
    token.set(std::nullopt);
    userInfo.set({});
    isLoggedIn.set(false);
    removeSettingsValue(kTokenEntry);
    removeSettingsValue(kUserInfoEntry);
    co_await m_options.secrets->remove(kTokenEntry);
}

void AuthService::onClose()
{
    stopUserInfoWatcher();
}

void AuthService::installSessionHook()
{
    HttpService::to().setSignInSessionHook({[this] { return hasSession(); }, [this] { return clearSession(); }});
}
