#include "exchanges/okx/orders/okx_order_policy.h"

bool OkxOrderPolicy::keepsSpotOpenOrdersOnEmptySnapshot(const QString &, int, bool streamPatchedRecently) const
{
    return streamPatchedRecently;
}
