#pragma once

#include "core/storage/secrets/master_key_provider.h"
#include "framework/reactive.h"

#include <QString>

// The master key in the OS keychain entry "cvqitu_lwudoh_htz_q0" (Base64 of
// 32 bytes), created from a secure random source when absent. Where the
// keychain cannot serve it (no service, none on the session bus, locked,
// refused, broken), the key lives in a file readable only by the user in the
// user's config folder, and once there it stays there: credentials sealed
// under it must open at the next start whatever the keychain does then.
class KeychainMasterKeyProvider final : public MasterKeyProvider {
public:
    // An empty fallback path means defaultKeyFile().
    explicit KeychainMasterKeyProvider(QString fallbackFile = {});
    QCoro::Task<QByteArray> masterKey() override;

    static constexpr const char *kEntryName = "cvqitu_lwudoh_htz_q0";

    // Where the key file is kept unless a provider is given another.
    static QString defaultKeyFile();
    // The key file's path (absolute, native separators) each time a provider
    // starts serving the key from it, so the trader can be told where the
    // key lives. Published on the UI thread, where the keychain jobs run.
    static const Broadcast<QString> &keyFileServed();

    // Whether a keychain error (a QKeychain::Error) means "no keychain
    // service": only then is the key file used. Any other error (a refused
    // access, a locked or broken keychain) fails, since a key drawn into the
    // file would not open credentials stored under the keychain's key.
    // Without a D-Bus session bus the Linux backends answer OtherError: that
    // too is a missing service.
    static bool meansNoKeychainService(int error, bool sessionBusAvailable);
    // Whether a keychain job's error (a QKeychain::Error) leaves the work to
    // the files: every failure but a missing entry.
    static bool keychainFailed(int error);
    // A D-Bus session bus is named in the environment or at its usual socket.
    static bool sessionBusAvailable();

private:
    QCoro::Task<QByteArray> loadFromKeychain(bool &keychainAvailable);

    QString m_fallbackFile;
    QByteArray m_key;
};
