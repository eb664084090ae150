#include "core/shell/credential_key_notice.h"

#include "core/i18n/translation.h"
#include "core/shell/app_notification_service.h"
#include "core/storage/config_service.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDir>
#include <QFileInfo>

CredentialKeyNotice::CredentialKeyNotice()
{
    // Once there, the key file is used at every start: one kept at an earlier
    // start (when the trader was not yet told) counts as one drawn later.
    const QString keyFile = KeychainMasterKeyProvider::defaultKeyFile();
    if (QFileInfo::exists(keyFile))
        tellOnce(QDir::toNativeSeparators(QFileInfo(keyFile).absoluteFilePath()));
    m_keyFile = KeychainMasterKeyProvider::keyFileServed().listen([this](const QString &path) { tellOnce(path); });
}

void CredentialKeyNotice::tellOnce(const QString &keyFile)
{
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (keyFile.isEmpty() || !config || config->credentialKeyNoticeShown())
        return;
    AppNotificationInput input;
    input.level = AppNotificationLevel::warning;
    input.title = i18n(QStringLiteral("credential_key_in_file_title"));
    const TranslationParams where{{QStringLiteral("path"), keyFile}};
    input.summary = i18n(QStringLiteral("credential_key_in_file_summary"), where);
    input.message = i18n(QStringLiteral("credential_key_in_file_message"), where);
    input.timeMs = Clock::current().nowMs();
    input.payload = {{QStringLiteral("type"), QStringLiteral("credential_key_in_file")}};
    AppNotificationService::to().push(std::move(input));
    try {
        config->rememberCredentialKeyNoticeShown();
    } catch (const AppError &error) {
        // Told again at the next start: better twice than never.
        debugPrint(QStringLiteral("[credentials] cannot remember the key-file notice: %1").arg(error.message()));
    }
}
