// Deep links and process arguments come from outside the process.
#include "core/shell/deep_link.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        DeepLink::resolveMarketExtensionIdFromText(text);
    } catch (const DeepLinkDecodeError &) {
    }
    return 0;
}
