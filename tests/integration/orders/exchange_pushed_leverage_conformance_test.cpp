#include "core/accounts/account_user_ws_service.h"
#include "core/exchange_kit/server_clock.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/okx/okx_service.h"
#include "tests/exchanges/common/account_stream_fixture.h"
#include "tests/support/exchange_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// A leverage changed outside the terminal reaches the order service as the
// exchange pushes it: the account's private socket, opened by the account
// streams on the loopback server, logs in and subscribes; the exchange's
// documented position frame sent on it tells the symbol's leverage for the
// account. Each exchange supplies its login answer, how its subscription to
// positions reads, the frame and what it tells, in one traits struct.
namespace {

using testing_support::runTask;
using testing_support::waitUntil;

QJsonObject documentedObject(const char *exchange, const char *name)
{
    return QJsonDocument::fromJson(exchangePayload(QLatin1String(exchange), QLatin1String(name))).object();
}

// Answers every frame whose "op" is `op` with the exchange's documented reply.
void answerOp(FakeWsServer &ws, const QString &op, const ScriptedWsFrame &reply)
{
    ws.addResponder([op, reply](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (frame.json().value(QStringLiteral("op")).toString() != op)
            return {};
        return {reply};
    });
}

bool hasChannel(const QJsonObject &frame, const QString &channel)
{
    for (const QJsonValue &arg : frame.value(QStringLiteral("args")).toArray())
        if (arg.toObject().value(QStringLiteral("channel")).toString() == channel)
            return true;
    return false;
}

struct OkxPush {
    static QString platform() { return QStringLiteral("OKX"); }
    static QString passphrase() { return QStringLiteral("push-pass"); }
    static void start(AccountStreamFixture &fixture)
    {
        ServerClock::clear();
        ASSERT_TRUE(fixture.startLoopback(platform()));
        fixture.ws.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
        answerOp(fixture.ws, QStringLiteral("login"),
                 ScriptedWsFrame::text(exchangePayload(QStringLiteral("okx"), QStringLiteral("ws_login.json"))));
        fixture.registerService<OkxService>();
    }
    static void stop() { ServerClock::clear(); }
    static bool subscribesPositions(const QJsonObject &frame)
    {
        return frame.value(QStringLiteral("op")).toString() == QLatin1String("subscribe")
               && hasChannel(frame, QStringLiteral("positions"));
    }
    static ScriptedWsFrame positionFrame()
    {
        return ScriptedWsFrame::text(exchangePayload(QStringLiteral("okx"), QStringLiteral("ws_positions.json")));
    }
    // OKX's documented push: an ETH-USD-210430 future at 10x.
    static QString symbol() { return QStringLiteral("ETH-USD-210430"); }
    static constexpr double kLeverage = 10;
};

struct BybitPush {
    static QString platform() { return QStringLiteral("ByBit"); }
    static QString passphrase() { return {}; }
    static void start(AccountStreamFixture &fixture)
    {
        ServerClock::clear();
        ASSERT_TRUE(fixture.startLoopback(platform()));
        answerOp(fixture.ws, QStringLiteral("auth"),
                 ScriptedWsFrame::text(exchangePayload(QStringLiteral("bybit"), QStringLiteral("ws_auth.json"))));
        fixture.registerService<ByBitService>();
    }
    static void stop() { ServerClock::clear(); }
    static bool subscribesPositions(const QJsonObject &frame)
    {
        return frame.value(QStringLiteral("op")).toString() == QLatin1String("subscribe")
               && frame.value(QStringLiteral("args")).toArray().contains(QJsonValue(QStringLiteral("position")));
    }
    static ScriptedWsFrame positionFrame()
    {
        return ScriptedWsFrame::text(exchangePayload(QStringLiteral("bybit"), QStringLiteral("ws_position.json")));
    }
    static QString symbol() { return QStringLiteral("BTCUSDT"); }
    static constexpr double kLeverage = 10;
};

struct BitgetPush {
    static QString platform() { return QStringLiteral("Bitget"); }
    static QString passphrase() { return QStringLiteral("push-pass"); }
    static void start(AccountStreamFixture &fixture)
    {
        BitgetTimeSync::reset();
        ASSERT_TRUE(fixture.startLoopback(platform()));
        fixture.ws.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
        fixture.rest.route("GET", QStringLiteral("/api/v2/public/time"),
                           ScriptedHttpReply::json(
                               exchangePayload(QStringLiteral("bitget"), QStringLiteral("rest_public_time.json"))));
        answerOp(fixture.ws, QStringLiteral("login"),
                 ScriptedWsFrame::text(exchangePayload(QStringLiteral("bitget"), QStringLiteral("ws_login_ok.json"))));
        fixture.registerService<BitGetService>();
    }
    static void stop() { BitgetTimeSync::reset(); }
    static bool subscribesPositions(const QJsonObject &frame)
    {
        return frame.value(QStringLiteral("op")).toString() == QLatin1String("subscribe")
               && hasChannel(frame, QStringLiteral("positions"));
    }
    static ScriptedWsFrame positionFrame()
    {
        return ScriptedWsFrame::text(
            exchangePayload(QStringLiteral("bitget"), QStringLiteral("ws_positions_snapshot.json")));
    }
    // The documented push's position.
    static QString symbol() { return QStringLiteral("ETHUSDT"); }
    static constexpr double kLeverage = 20;
};

// HTX's notification socket speaks gzip-compressed frames.
struct HtxPush {
    static QString platform() { return QStringLiteral("HTX"); }
    static QString passphrase() { return {}; }
    static void start(AccountStreamFixture &fixture)
    {
        ServerClock::clear();
        ASSERT_TRUE(fixture.startLoopback(platform()));
        answerOp(fixture.ws, QStringLiteral("auth"),
                 ScriptedWsFrame::gzipJson(documentedObject("htx", "ws_futures_auth.json")));
        fixture.registerService<HtxService>();
    }
    static void stop() { ServerClock::clear(); }
    static bool subscribesPositions(const QJsonObject &frame)
    {
        return frame.value(QStringLiteral("op")).toString() == QLatin1String("sub")
               && frame.value(QStringLiteral("topic")).toString().startsWith(QLatin1String("positions_cross"));
    }
    static ScriptedWsFrame positionFrame()
    {
        return ScriptedWsFrame::gzipJson(documentedObject("htx", "ws_positions_cross.json"));
    }
    static QString symbol() { return QStringLiteral("BTC-USDT"); }
    static constexpr double kLeverage = 5; // the documented push's "lever_rate"
};

template <class Venue>
class PushedLeverageTest : public AccountStreamFixture {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        Venue::start(*this);
        putStreams();
    }
    void TearDown() override
    {
        streams->onClose();
        Venue::stop();
        AccountStreamFixture::TearDown();
    }

    bool positionsSubscribed() const
    {
        for (const RecordedWsFrame &frame : ws.frames())
            if (Venue::subscribesPositions(frame.json()))
                return true;
        return false;
    }
};

using Venues = ::testing::Types<OkxPush, BybitPush, BitgetPush, HtxPush>;
TYPED_TEST_SUITE(PushedLeverageTest, Venues);

TYPED_TEST(PushedLeverageTest, APositionFrameOnThePrivateSocketTellsTheSymbolsLeverage)
{
    runTask(this->accounts->saveAccountAndCache(TypeParam::platform(), QStringLiteral("main"),
                                                QStringLiteral("push-key-1"), QStringLiteral("push-secret-1"),
                                                TypeParam::passphrase()));
    runTask(this->streams->syncNowAsync());
    // Logged in and subscribed; the clock moves over any wait before subscribing.
    ASSERT_TRUE(waitUntil([&] {
        this->clock->advance(std::chrono::milliseconds(100));
        return this->positionsSubscribed();
    }));
    const QString accountKey = AccountUserWsService::accountKeyOf(*this->accounts->currentLoggedInAccount());

    QList<SymbolLeverage> told;
    const Subscription listening = this->orders->symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });
    this->ws.sendToAll(TypeParam::positionFrame());
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told.first().accountKey, accountKey);
    EXPECT_EQ(told.first().symbol, TypeParam::symbol());
    EXPECT_DOUBLE_EQ(told.first().leverage, TypeParam::kLeverage);
}

} // namespace
