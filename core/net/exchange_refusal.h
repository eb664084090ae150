#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

// An exchange's final "no" to a request: an HTTP 4xx reply whose body carries
// the exchange's own error code ({"code": -1121, "msg": "Invalid symbol."}),
// or a reply the exchange's connector read as final by its own code (an
// answered reply saying the symbol is not listed, as some exchanges send).
// Asking again gets the same answer, so it is not asked again. Timeouts (408),
// rate limits (429) and bans (418) pass with time and are no refusal; neither is
// a 4xx without a code of the exchange's, which may come from a proxy.
struct ExchangeRefusal {
    int status = 0;
    QString code;    // the exchange's error code, as text
    QString message; // the exchange's own words

    // The refusal an error carries; none for any other failure.
    static std::optional<ExchangeRefusal> of(const std::exception_ptr &error);
    static std::optional<ExchangeRefusal> of(int status, const QString &body);
};

// Thrown by a connector for a refusal it recognised in an answered reply.
class ExchangeRefusalError : public std::runtime_error {
public:
    explicit ExchangeRefusalError(ExchangeRefusal refusal);
    const ExchangeRefusal &refusal() const { return m_refusal; }

private:
    ExchangeRefusal m_refusal;
};
