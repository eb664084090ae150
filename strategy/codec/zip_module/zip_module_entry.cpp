// The module libombrix_zip.so: the only code that links QuaZip (and through
// it Qt Core5Compat and bzip2), loaded at the first package archive.
#include "strategy/codec/zip_module/quazip_archive_codec.h"

extern "C" __attribute__((visibility("default"))) const BlueprintZipCodec *ombrixBlueprintZipCodec()
{
    static const QuaZipArchiveCodec codec;
    return &codec;
}
