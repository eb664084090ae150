// The fuzz targets' package codec: QuaZip's own, built with the sanitizers
// beside the parsers, where the product loads it from a module.
#include "strategy/codec/zip_module/quazip_archive_codec.h"

QByteArray QuaZipBlueprintZipCodec::encode(const QList<BlueprintZipEntry> &entries) const
{
    return QuaZipArchiveCodec().encode(entries);
}

QList<BlueprintZipEntry> QuaZipBlueprintZipCodec::decode(const QByteArray &archive,
                                                         const BlueprintZipLimits &limits) const
{
    return QuaZipArchiveCodec().decode(archive, limits);
}
