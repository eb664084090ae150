#include "core/orders/contract/order_result.h"

OrderResult OrderResult::ok(const QString &platform, std::optional<QVariantMap> raw, std::optional<QString> requestId,
                            std::optional<QString> message)
{
    return OrderResult{true, platform, std::move(requestId), std::move(message), std::move(raw)};
}

OrderResult OrderResult::fail(const QString &message, const QString &platform, const QString &code,
                              std::optional<QVariantMap> raw)
{
    return OrderResult{false, platform, code, message, std::move(raw)};
}
