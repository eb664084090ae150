#include "core/exchange_kit/unconfirmed_request.h"

#include "core/net/http_service_error.h"

namespace UnconfirmedRequest {

std::optional<QString> reasonOf(std::exception_ptr failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpServiceError &error) {
        if (error.isOutcomeUnknown())
            return QStringLiteral("connection-lost");
        if (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() >= 500)
            return QStringLiteral("server-error");
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace UnconfirmedRequest
