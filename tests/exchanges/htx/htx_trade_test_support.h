#pragma once

#include "tests/exchanges/htx/htx_test_support.h"

#include <functional>
#include <memory>
#include <optional>

// What the HTX trade venues and tests share.
namespace htx_test {

// A REST route answering like HTX: a request signed with anything but secret
// gets HTX's "login-required" error, a good one what body gives at the time.
inline void routeSignedWith(FakeHttpServer &rest, const QByteArray &method, const QString &path, const QString &secret,
                            std::function<QByteArray()> body)
{
    rest.handle(method, path, [secret, body = std::move(body)](const RecordedHttpRequest &request) {
        const bool valid = FakeExchangeSignature::verify(
            secret.toUtf8(), signedTextOf(request).toUtf8(),
            percentDecoded(request.rawQueryValue(QStringLiteral("Signature"))).toLatin1());
        return ScriptedHttpReply::json(valid ? body() : payload(QStringLiteral("rest_error_login_required.json")));
    });
}

// Runs a task while the fake clock moves in half-second steps, so a reply
// wait of seconds runs out while the harness answers at once.
template <class T>
T runStepping(QCoro::Task<T> task, FakeClock &clock)
{
    // Shared with the wrapper and the task moved into it: a task that outlives
    // the steps finishes into this, not into this returned frame.
    const auto shared = std::make_shared<std::optional<T>>();
    auto wrapper = [](std::shared_ptr<std::optional<T>> result, QCoro::Task<T> task) -> QCoro::Task<> {
        *result = co_await std::move(task);
    };
    auto running = wrapper(shared, std::move(task));
    std::optional<T> &result = *shared;
    for (int step = 0; step < 100 && !result; ++step)
        if (!testing_support::waitUntil([&] { return result.has_value(); }, std::chrono::milliseconds(20)))
            clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(result.has_value());
    return result.value_or(T{});
}

// Lets the work an accepted order starts (pulls, lookups) run out on the fake
// clock, so it finishes before the services go.
inline void settleFollowUps(FakeClock &clock, int steps = 20)
{
    for (int step = 0; step < steps; ++step) {
        clock.advance(std::chrono::milliseconds(300));
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

// An HTX futures request's fields; tests adjust them further.
inline OrderRequest::Fields htxFuturesFields(const QString &symbol, OrderTypeKind type, double quantity,
                                             OrderSide side = OrderSide::buy)
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("HTX");
    fields.symbol = symbol;
    fields.marketType = OrderMarketType::futures;
    fields.type = type;
    fields.side = side;
    fields.quantity = quantity;
    return fields;
}

} // namespace htx_test
