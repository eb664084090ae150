#include "exchanges/okx/orders/okx_order_policy.h"

bool OkxOrderPolicy::keepsSpotOpenOrdersOnEmptySnapshot(const QString &, int, bool) const
{
    return true;
}
