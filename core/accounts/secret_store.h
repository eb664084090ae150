#pragma once

#include "core/storage/secrets/credential_cipher.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

// Named secrets of the user (the sign-in token): the OS keychain, or a
// private file where no keychain service runs. A store that cannot be read
// throws; a missing entry is none.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    virtual QCoro::Task<> remove(QString name) = 0;
};

// The keychain (service "app.ombrix.terminal", the credential key's);
// without a keychain service, files of mode 0600 in a 0700 folder.
class KeychainSecretStore final : public SecretStore {
public:
    // An empty folder means "secrets" in the application's config folder.
    explicit KeychainSecretStore(QString fallbackFolder = {});
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

private:
    QString fallbackPath(const QString &name) const;
    QString m_fallbackFolder;
    // Without a keychain service the entries are kept encrypted under the
    // credentials' master key (kept in a private file then).
    std::shared_ptr<CredentialCipher> m_cipher;
};
