#pragma once

#include "core/net/http_service_error.h"

#include <exception>

// Whether an error is the cancel of a call whose HTTP service closed under it. The application is then going,
// and the service that made the call may be gone with it: a loop over several calls ends (rethrows) instead of
// going on with the next one.
inline bool isHttpCallCancelled(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &failure) {
        return failure.kind() == HttpServiceError::Kind::cancel;
    } catch (...) {
        return false;
    }
}
