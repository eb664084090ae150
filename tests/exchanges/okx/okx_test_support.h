#pragma once

#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/okx_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Shared pieces of the OKX tests: the harness's HTTP and WebSocket servers
// standing in for OKX (the platform table points at them), a fake clock, the
// registered services and the captured payloads of tests/data/exchanges/okx/.
namespace okx_test {

inline const QString kApiKey = QStringLiteral("985d5b66-57ce-40fb-b714-afc0b9787083");
inline const QString kApiSecret = QStringLiteral("okx-secret-CB1A3FDB27F64D6A");
inline const QString kPassphrase = QStringLiteral("okx-passphrase-7");
// 2024-03-05T07:08:09.012Z
constexpr qint64 kNowMs = 1'709'622'489'012;

inline QByteArray payload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/okx/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing payload " << name.toStdString();
    return file.readAll();
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

inline ApiCredentials credentials(const QString &passphrase = kPassphrase)
{
    return {SecretText(kApiKey), SecretText(kApiSecret), SecretText(passphrase), nullptr, {}};
}

// Recomputes OK-ACCESS-SIGN over timestamp + method + path (with the query
// exactly as sent) + body, as OKX does.
inline bool hasValidSign(const RecordedHttpRequest &request, const QString &secret = kApiSecret)
{
    const QString requestPath = request.path
                                + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
    const QByteArray prehash = request.header("OK-ACCESS-TIMESTAMP") + request.method + requestPath.toUtf8()
                               + request.body;
    return FakeExchangeSignature::verify(secret.toUtf8(), prehash, request.header("OK-ACCESS-SIGN"));
}

// A login frame whose sign covers its timestamp + "GET/users/self/verify".
inline bool hasValidLoginSign(const QJsonObject &frame, const QString &secret = kApiSecret)
{
    const QJsonObject arg = frame.value(QStringLiteral("args")).toArray().first().toObject();
    const QByteArray prehash = arg.value(QStringLiteral("timestamp")).toString().toUtf8() + "GET/users/self/verify";
    return FakeExchangeSignature::verify(secret.toUtf8(), prehash,
                                         arg.value(QStringLiteral("sign")).toString().toLatin1());
}

inline bool isOp(const RecordedWsFrame &frame, const char *op)
{
    return frame.json().value(QStringLiteral("op")).toString() == QLatin1String(op);
}

// Clean services, OKX pointed at the harness, the clock fixed.
class OkxHarness : public ExchangeHarness {
protected:
    OkxHarness() : ExchangeHarness(kNowMs, 10'000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        useConfig(QStringLiteral("OKX"), QStringLiteral("Futures"));
        ASSERT_TRUE(startLoopback(QStringLiteral("OKX")));
        okx = registerService<OkxService>();
    }

    // Answers every login on the socket server: the login payload when its
    // sign is right, OKX's error otherwise.
    void answerLogins(const QString &loginReply = QStringLiteral("ws_login.json"))
    {
        ws.addResponder([loginReply](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "login"))
                return {};
            return {ScriptedWsFrame::text(hasValidLoginSign(frame.json())
                                              ? payload(loginReply)
                                              : payload(QStringLiteral("ws_login_error.json")))};
        });
    }

    // The socket frames whose "op" is op, as JSON.
    QList<QJsonObject> framesWithOp(const char *op) const
    {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (isOp(frame, op))
                found << frame.json();
        return found;
    }

    OkxService *okx = nullptr;
};

} // namespace okx_test
