#pragma once

#include <QString>

#include <exception>
#include <optional>

// Whether a state-changing REST call that failed may still have acted on the
// exchange: the network layer gave up after its bytes may have left
// (HttpServiceError of kind outcomeUnknown), or the exchange answered 5xx
// (it does not know either). Such a call is settled by a read, never sent again.
namespace UnconfirmedRequest {

// The reason a failure leaves the outcome unknown ("connection-lost" or
// "server-error"); none for a refusal, a cancelled call or any other error.
std::optional<QString> reasonOf(std::exception_ptr failure);

} // namespace UnconfirmedRequest
