#pragma once

#include "strategy/codec/blueprint_zip_codec.h"

// The archive codec over QuaZip itself: what the module libombrix_zip.so
// serves (zip_module_entry.cpp), and what the fuzz targets link directly.
class QuaZipArchiveCodec final : public BlueprintZipCodec {
public:
    QByteArray encode(const QList<BlueprintZipEntry> &entries) const override;
    QList<BlueprintZipEntry> decode(const QByteArray &archive, const BlueprintZipLimits &limits) const override;
};
