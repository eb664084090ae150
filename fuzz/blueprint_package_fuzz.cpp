// Package files come from downloads and other users: the reader must turn any
// bytes into a document or a format error, within its size limits. A
// document that imports must also export and import again.
#include "strategy/codec/blueprint_file_codec_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static BlueprintFileCodecService codec = [] {
        BlueprintFileCodecService service;
        // Small caps keep each run fast; the logic is the same as with the defaults.
        service.setZipLimits({.maxEntries = 64, .maxEntryBytes = 1 << 20, .maxTotalBytes = 4 << 20});
        return service;
    }();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const BlueprintDocument document = codec.decodeDocumentBytes(bytes);
        try {
            const QByteArray again = codec.encodePackage(document, BlueprintFileCodecService::PackageForm::zip);
            const BlueprintDocument reread = codec.decodeDocumentBytes(again);
            if (reread.nodes() != document.nodes() && !BlueprintFileCodecService::shouldExportProtected(document))
                std::abort();
        } catch (const BlueprintPackageStateError &) {
            // A protected document whose bundle cannot be read or made.
        }
    } catch (const BlueprintPackageFormatError &) {
    }
    return 0;
}
