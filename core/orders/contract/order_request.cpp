#include "core/orders/contract/order_request.h"

namespace {

template <class T>
void replaceIfGiven(T &target, const std::optional<T> &given)
{
    if (given)
        target = *given;
}

template <class T>
void replaceIfGiven(std::optional<T> &target, const std::optional<T> &given)
{
    if (given)
        target = given;
}

} // namespace

OrderRequest OrderRequest::copyWith(const Changes &changes) const
{
    Fields fields = m;
    replaceIfGiven(fields.platform, changes.platform);
    replaceIfGiven(fields.symbol, changes.symbol);
    replaceIfGiven(fields.type, changes.type);
    replaceIfGiven(fields.quantity, changes.quantity);
    replaceIfGiven(fields.quantityUnit, changes.quantityUnit);
    replaceIfGiven(fields.referencePrice, changes.referencePrice);
    replaceIfGiven(fields.price, changes.price);
    replaceIfGiven(fields.triggerPrice, changes.triggerPrice);
    replaceIfGiven(fields.clientOrderId, changes.clientOrderId);
    replaceIfGiven(fields.mode, changes.mode);
    replaceIfGiven(fields.extra, changes.extra);
    return OrderRequest(std::move(fields));
}
