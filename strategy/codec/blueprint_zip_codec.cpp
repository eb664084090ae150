#include "strategy/codec/blueprint_zip_codec.h"

#include "framework/bundled_module.h"

namespace {

using ZipCodecEntry = const BlueprintZipCodec *(*)();

const BlueprintZipCodec &loadZipModule()
{
    const auto entry = reinterpret_cast<ZipCodecEntry>(
        bundledModuleEntry(bundledModulePath(QStringLiteral(OMBRIX_ZIP_MODULE_FILE),
                                             QStringLiteral(OMBRIX_ZIP_MODULE_BUILD_DIR)),
                           "ombrixBlueprintZipCodec", QStringLiteral("Package archives")));
    return *entry();
}

// Loaded at the first archive; a failed load is tried again at the next.
const BlueprintZipCodec &zipModule()
{
    static const BlueprintZipCodec &codec = loadZipModule();
    return codec;
}

} // namespace

QByteArray QuaZipBlueprintZipCodec::encode(const QList<BlueprintZipEntry> &entries) const
{
    return zipModule().encode(entries);
}

QList<BlueprintZipEntry> QuaZipBlueprintZipCodec::decode(const QByteArray &archive,
                                                         const BlueprintZipLimits &limits) const
{
    return zipModule().decode(archive, limits);
}
