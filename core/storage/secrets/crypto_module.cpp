#include "core/storage/secrets/crypto_module.h"

#include "framework/app_error.h"
#include "framework/bundled_module.h"

#include <QDebug>

const CryptoFunctions &loadCryptoModule(const QString &path)
{
    const QString feature = QStringLiteral("Cryptography");
    const auto entry = reinterpret_cast<CryptoFunctionsEntry>(
        bundledModuleEntry(path, kCryptoFunctionsSymbol, feature));
    const CryptoFunctions *functions = entry();
    if (!functions || functions->version != kCryptoFunctionsVersion) {
        const QString failure = feature + QStringLiteral(" not loaded: %1 is of another build").arg(path);
        qCritical().noquote() << failure;
        throw AppError(failure);
    }
    return *functions;
}

const CryptoFunctions &cryptoFunctions()
{
    static const CryptoFunctions &functions = loadCryptoModule(
        bundledModulePath(QStringLiteral(OMBRIX_CRYPTO_MODULE_FILE), QStringLiteral(OMBRIX_CRYPTO_MODULE_BUILD_DIR)));
    return functions;
}
