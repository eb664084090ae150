#pragma once

#include "core/accounts/secret_store.h"
#include "core/accounts/session_token_source.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QMap>
#include <QVariantMap>

#include <memory>
#include <optional>

struct AuthServiceOptions {
    // The sign-in token's store; the keychain when not given.
    std::shared_ptr<SecretStore> secrets;
    // The preferences file of the user information; the application's
    // QSettings when empty.
    QString settingsFile;
};

// The sign-in session with the vendor service: signs in with e-mail and
// password, keeps the token in the secret store and the user information in
// the preferences, refreshes the user information every 20 s while signed in
// and signs out. The token never reaches a debug line.
class AuthService : public Service, public Locatable<AuthService>, public SessionTokenSource {
public:
    static inline const QString kTokenEntry = QStringLiteral("lumtra_auth_token");
    static inline const QString kUserInfoEntry = QStringLiteral("lumtra_auth_user_info");

    explicit AuthService(AuthServiceOptions options = {});
    ~AuthService() override;

    Rx<bool> isLoggedIn{false};
    Rx<std::optional<QString>> token;
    Rx<QVariantMap> userInfo;

    // The token requests made for the signed-in user carry (feedback).
    QString sessionToken() const override { return token.value().value_or(QString()); }

    QCoro::Task<> initFromStorage();
    // True when signed in; otherwise throws AppError with the user-facing text.
    QCoro::Task<bool> login(QString email, QString password);
    void startUserInfoWatcher(bool refreshImmediately = true);
    void stopUserInfoWatcher();
    QCoro::Task<bool> refreshUserInfoNow();
    QCoro::Task<> clearSession();
    void onClose() override;
    // Lets HttpService sign out on a 401 from the vendor service.
    void installSessionHook();

    // Reply readers.
    static QVariantMap normalizeMap(const QVariant &value);
    static int toInt(const QVariant &value);
    static QString resolveToken(const QVariantMap &body, const QVariantMap &data,
                                const QMap<QString, QString> &headers);
    static QString normalizeTokenCandidate(const QString &candidate);
    static QString extractTokenFromCookieChain(const QString &text);
    static QVariantMap resolveUserInfo(const QVariantMap &body, const QVariantMap &data, const QString &email);
    static QVariantMap resolveUserInfoPayload(const QVariantMap &body);
    // The headers of vendor calls that need the session, in order.
    static QList<QPair<QString, QString>> buildAuthHeaders(const QString &token);
    // The reply text for a debug line, token-like values as "<redacted>".
    static QString redactReply(const QString &body);

private:
    QCoro::Task<> persistSession(QString token, QVariantMap info);
    void persistUserInfo(const QVariantMap &info);
    void removeSettingsValue(const QString &key);
    bool hasSession() const;

    AuthServiceOptions m_options;
    ClockDrivenTimer m_userInfoTimer;
    bool m_refreshingUserInfo = false;
    // Raised by every sign-in and sign-out: a reply for an older session is dropped.
    quint64 m_sessionGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
