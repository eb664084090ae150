#include "core/orders/contract/depth_payload.h"

DepthPayload DepthPayload::followedBy(const DepthPayload &next) const
{
    if (next.snapshot)
        return next;
    DepthPayload merged = *this;
    if (!next.symbol.isEmpty())
        merged.symbol = next.symbol;
    if (next.mode)
        merged.mode = next.mode;
    merged.finalUpdateId = next.finalUpdateId;
    merged.bids += next.bids;
    merged.asks += next.asks;
    merged.bidTexts += next.bidTexts;
    merged.askTexts += next.askTexts;
    merged.checksum = next.checksum;
    return merged;
}
