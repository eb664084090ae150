#include "core/storage/secrets/crypto_module.h"

#include "framework/app_error.h"
#include "framework/bundled_module.h"

#include <QDebug>
#include <QLibrary>

const CryptoFunctions &loadCryptoModule(const QString &path)
{
    // The module stays loaded for the process: a QLibrary unloads only when asked.
    QLibrary module(path);
    const auto entry = reinterpret_cast<CryptoFunctionsEntry>(module.resolve(kCryptoFunctionsSymbol));
    const CryptoFunctions *functions = entry ? entry() : nullptr;
    if (!functions || functions->version != kCryptoFunctionsVersion) {
        const QString reason = entry ? QStringLiteral("%1 is of another build").arg(module.fileName())
                                     : module.errorString();
        qCritical().noquote() << "[crypto] cryptography not loaded:" << reason;
        throw AppError(QStringLiteral("Cryptography not loaded: ") + reason);
    }
    return *functions;
}

const CryptoFunctions &cryptoFunctions()
{
    static const CryptoFunctions &functions = loadCryptoModule(
        bundledModulePath(QStringLiteral(OMBRIX_CRYPTO_MODULE_FILE), QStringLiteral(OMBRIX_CRYPTO_MODULE_BUILD_DIR)));
    return functions;
}
