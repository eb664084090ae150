#pragma once

// The adapter conformance suite: the behaviour every exchange's order
// adapters share, written once and run for every exchange through the real
// OrderService. An exchange joins it in its own test file:
//
//   class BinanceConformance final : public ExchangeConformanceFixture { ... };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Binance, AdapterConformanceTest, BinanceConformance);
//
// The fixture type must be default-constructible (docs/recipes/add-an-exchange.md).

#include "core/exchange_kit/request_pause.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using PlacementReply = ExchangeConformanceFixture::PlacementReply;
using CancelReply = ExchangeConformanceFixture::CancelReply;
using AmendReply = ExchangeConformanceFixture::AmendReply;
using AmendRoute = ExchangeConformanceFixture::AmendRoute;

template <class Exchange>
class AdapterConformanceTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        exchange = std::make_unique<Exchange>();
        // Venues issue alphanumeric API keys; some check the key's alphabet before sending.
        QVariantMap row = account(QStringLiteral("1"), exchange->platform());
        row.insert(QStringLiteral("apiKey"), QStringLiteral("ConformanceKey1"));
        cache->accounts.set({row});
        for (OrderMarketType market : exchange->markets())
            service->registerAdapter(exchange->createAdapter(market), market);
    }

    void TearDown() override
    {
        exchange.reset();
        OrderServiceFixture::TearDown();
    }

    // Places the exchange's limit order through the order service. The fake
    // clock keeps moving meanwhile, so an adapter that waits to retry does so
    // at once and the test sees every request it sends.
    OrderResult submit(OrderMarketType market) { return submit(exchange->limitOrder(market)); }
    OrderResult submit(const OrderRequest &order)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
        ticker.start(5);
        return testing_support::runTask(service->submitOrderByAccountKey(kAccountKey, order), std::chrono::seconds(10));
    }

    // Places the order with the fake clock standing still, so a pause it
    // meets neither shrinks nor ends meanwhile.
    OrderResult submitAsTheClockStands(OrderMarketType market)
    {
        return testing_support::runTask(service->submitOrderByAccountKey(kAccountKey, exchange->limitOrder(market)),
                                        std::chrono::seconds(10));
    }

    // Cancels the open order through its adapter, the fake clock moving as in submit().
    QVariantMap cancel(OrderMarketType market)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
        ticker.start(5);
        const OrderAccount account = service->toOrderAccount(kAccountKey, *service->findAccount(kAccountKey));
        const auto adapter = service->adapterOf(exchange->platform(), market);
        return testing_support::runTask(adapter->cancelOrderByContext(account, exchange->openOrderRow(market),
                                                                      exchange->service()),
                                        std::chrono::seconds(20));
    }

    // Drags the open limit order's line from `from` to `to` on the chart, the
    // fake clock moving as in submit().
    OrderResult dragLimit(OrderMarketType market, double from, double to)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
        ticker.start(5);
        return testing_support::runTask(TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(
                                            *service, kAccountKey, market != OrderMarketType::spot,
                                            exchange->limitOrderRow(market, from), to),
                                        std::chrono::seconds(30));
    }

    // Lets late work run (a resend after a retry wait, say) for a minute of fake time.
    void settle()
    {
        for (int i = 0; i < 60; ++i) {
            clock->advance(std::chrono::seconds(1));
            QCoreApplication::processEvents();
        }
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    static inline const QString kAccountKey = QStringLiteral("id:1");
    std::unique_ptr<ExchangeConformanceFixture> exchange;
};

TYPED_TEST_SUITE_P(AdapterConformanceTest);

TYPED_TEST_P(AdapterConformanceTest, AcceptedPlacementSucceedsOnce)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::accepted);
        const OrderResult result = this->submit(market);
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        EXPECT_FALSE(result.followsUnknownOutcome());
        EXPECT_EQ(result.platform, this->exchange->platform());
        EXPECT_EQ(this->exchange->placementsReceived(market), 1);
    }
}

TYPED_TEST_P(AdapterConformanceTest, RejectedPlacementFailsWithTheVenuesReason)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::rejected);
        const OrderResult result = this->submit(market);
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.isOutcomeUnknown());
        EXPECT_FALSE(result.code().isEmpty());
        EXPECT_FALSE(result.message.value_or(QString()).trimmed().isEmpty());
        // The refusal is final: no later resend, on this route or another.
        this->settle();
        EXPECT_EQ(this->exchange->placementsReceived(market), 1);
    }
}

// A refusal the venue documents as final is final whatever its words: the
// order reaches the venue once and is never sent again, on its route or on
// another (REST after the socket, or the socket after REST), and the trader
// reads the venue's code and reason framed in their own language.
TYPED_TEST_P(AdapterConformanceTest, DocumentedRefusalsAreNeverSentAgain)
{
    for (OrderMarketType market : this->exchange->markets()) {
        const QList<ExchangeConformanceFixture::Refusal> refusals = this->exchange->definitiveRefusals(market);
        EXPECT_GE(refusals.size(), 3) << enumName(market).toStdString();
        for (const bool chinese : {false, true}) {
            Translation::setCurrentLocale(chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
            for (const ExchangeConformanceFixture::Refusal &refusal : refusals) {
                SCOPED_TRACE(enumName(market).toStdString() + " " + refusal.payload.toStdString()
                             + (chinese ? " zh_CN" : " en_US"));
                const int before = this->exchange->placementsReceived(market);
                this->exchange->scriptRefusal(market, refusal);
                const OrderResult result = this->submit(market);
                this->settle();
                EXPECT_FALSE(result.success);
                EXPECT_FALSE(result.isOutcomeUnknown());
                EXPECT_EQ(result.message.value_or(QString()).toStdString(),
                          (chinese ? refusal.chinese : refusal.english).toStdString());
                EXPECT_EQ(this->exchange->placementsReceived(market) - before, 1);
            }
        }
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// An order whose answer was lost may have been placed: it is reported as an
// unknown outcome naming its client id and never sent again under a guess.
TYPED_TEST_P(AdapterConformanceTest, LostPlacementIsNotSuccessAndNeverResent)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::lost);
        const OrderResult result = this->submit(market);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.isOutcomeUnknown()) << result.code().toStdString();
        EXPECT_EQ(result.raw.value_or(QVariantMap()).value(QStringLiteral("clientOrderId")).toString(),
                  this->exchange->limitOrder(market).clientOrderId().value_or(QString()));
        this->settle();
        EXPECT_EQ(this->exchange->placementsReceived(market), 1);
    }
}

// An unanswered order that the venue did place is found by its client id:
// a success that still asks for a refresh, and no second order.
TYPED_TEST_P(AdapterConformanceTest, UnansweredPlacementFoundByClientIdIsReconciledNotResent)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::lostButPlaced);
        const OrderResult result = this->submit(market);
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        EXPECT_TRUE(result.followsUnknownOutcome());
        this->settle();
        EXPECT_EQ(this->exchange->placementsReceived(market), 1);
    }
}

TYPED_TEST_P(AdapterConformanceTest, CredentialsStayOutOfTheDebugConsole)
{
    DebugCapture capture;
    for (OrderMarketType market : this->exchange->markets()) {
        for (auto reply : {PlacementReply::accepted, PlacementReply::rejected}) {
            this->exchange->scriptPlacement(market, reply);
            this->submit(market);
        }
    }
    // Lines printed by what a placement sets off afterwards count too.
    this->settle();
    EXPECT_FALSE(capture.contains(QStringLiteral("secret-1")));
    EXPECT_FALSE(capture.contains(QStringLiteral("pass-1")));
}

TYPED_TEST_P(AdapterConformanceTest, CancelReportsTheVenuesAnswer)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptCancel(market, CancelReply::accepted);
        const QVariantMap accepted = this->cancel(market);
        EXPECT_TRUE(accepted.value(QStringLiteral("success")).toBool())
            << accepted.value(QStringLiteral("message")).toString().toStdString();
        EXPECT_GE(this->exchange->cancelsReceived(market), 1);

        // An order the venue no longer knows is a failed reply, not an error.
        this->exchange->scriptCancel(market, CancelReply::notFound);
        const QVariantMap unknown = this->cancel(market);
        EXPECT_FALSE(unknown.value(QStringLiteral("success")).toBool());
        EXPECT_FALSE(unknown.value(QStringLiteral("message")).toString().trimmed().isEmpty());
    }
}

// A cancel whose answer never came may have been applied: it is never sent
// again, a read of the order follows, and what the trader is told matches
// that read: the order still open (the cancel did not take effect, unless the
// venue cancels asynchronously), or nothing known: "cancel sent,
// confirming…" until the lists settle it.
TYPED_TEST_P(AdapterConformanceTest, UnansweredCancelIsSettledByAReadNeverResent)
{
    using OrderRead = ExchangeConformanceFixture::OrderRead;
    for (OrderMarketType market : this->exchange->markets()) {
        for (const CancelReply cut : {CancelReply::cutAfterSend, CancelReply::silent}) {
            for (const OrderRead read : {OrderRead::open, OrderRead::unknownOrder}) {
                SCOPED_TRACE(enumName(market).toStdString() + (cut == CancelReply::silent ? " silent" : " cut")
                             + (read == OrderRead::open ? " read open" : " read unknown"));
                const int cancelsBefore = this->exchange->cancelsReceived(market);
                const int readsBefore = this->exchange->orderReadsReceived(market);
                this->exchange->scriptCancel(market, cut);
                this->exchange->scriptOrderRead(market, read);
                const QVariantMap reply = this->cancel(market);
                this->settle();
                const bool again = read == OrderRead::open && this->exchange->cancelsAgainAfterOpenRead(market);
                EXPECT_EQ(this->exchange->cancelsReceived(market) - cancelsBefore, again ? 2 : 1);
                EXPECT_GE(this->exchange->orderReadsReceived(market) - readsBefore, 1);
                EXPECT_FALSE(reply.value(QStringLiteral("success")).toBool());
                const QString message = reply.value(QStringLiteral("message")).toString();
                if (read == OrderRead::open && this->exchange->openReadSettlesCancel(market)) {
                    EXPECT_TRUE(reply.value(QStringLiteral("outcomeReconciled")).toBool()) << message.toStdString();
                    EXPECT_FALSE(reply.value(QStringLiteral("outcomeUnknown")).toBool());
                    EXPECT_FALSE(message.trimmed().isEmpty());
                } else {
                    EXPECT_TRUE(reply.value(QStringLiteral("outcomeUnknown")).toBool()) << message.toStdString();
                    EXPECT_EQ(message, i18n(QStringLiteral("cancel_sent_confirming")));
                }
                this->exchange->dropConnections(); // the next case starts on fresh connections
            }
        }
    }
}

// A price change whose answer never came may have been applied: it is never
// sent again, and one read of the order settles what the trader is told. The
// order read at the new price: changed; at its old one: not changed; nothing
// read: "change sent, confirming…". Where the venue moves an order by a
// cancel and a new order, the unanswered cancel is settled the same way and
// no new order follows it.
TYPED_TEST_P(AdapterConformanceTest, UnansweredPriceChangeIsSettledByAReadNeverResent)
{
    using OrderRead = ExchangeConformanceFixture::OrderRead;
    enum class Outcome { changed, unchanged, unknown };
    struct Case {
        const char *name;
        OrderRead read;
        bool toRecordedPrice; // dragged to the recorded price (else away from it)
        Outcome outcome;
    };
    const Case cases[] = {
        {"read at the new price", OrderRead::open, true, Outcome::changed},
        {"read at the old price", OrderRead::open, false, Outcome::unchanged},
        {"nothing read", OrderRead::unknownOrder, false, Outcome::unknown},
    };
    for (OrderMarketType market : this->exchange->markets()) {
        const bool inPlace = this->exchange->amendRoute(market) == AmendRoute::inPlace;
        const double recorded = this->exchange->recordedPrice(market);
        for (const AmendReply cut : {AmendReply::cutAfterSend, AmendReply::silent}) {
            for (const Case &c : cases) {
                // A cancel read open did not take effect: nothing was changed.
                if (!inPlace && c.outcome == Outcome::changed)
                    continue;
                SCOPED_TRACE(enumName(market).toStdString() + (cut == AmendReply::silent ? " silent, " : " cut, ")
                             + c.name);
                const int amendsBefore = this->exchange->amendsReceived(market);
                const int readsBefore = this->exchange->orderReadsReceived(market);
                const int placementsBefore = this->exchange->placementsReceived(market);
                this->exchange->scriptAmend(market, cut);
                this->exchange->scriptOrderRead(market, c.read);
                const OrderResult result = c.toRecordedPrice ? this->dragLimit(market, recorded + 10, recorded)
                                                             : this->dragLimit(market, recorded, recorded + 10);
                this->settle();
                EXPECT_EQ(this->exchange->amendsReceived(market) - amendsBefore, 1);
                EXPECT_GE(this->exchange->orderReadsReceived(market) - readsBefore, 1);
                EXPECT_EQ(this->exchange->placementsReceived(market), placementsBefore);
                // A cancel read open at a venue that cancels asynchronously settles nothing.
                const bool stillUnknown = !inPlace && c.read == OrderRead::open
                                          && !this->exchange->openReadSettlesCancel(market);
                const QString message = result.message.value_or(QString());
                switch (stillUnknown ? Outcome::unknown : c.outcome) {
                case Outcome::changed:
                    EXPECT_TRUE(result.success) << message.toStdString();
                    EXPECT_TRUE(result.followsUnknownOutcome());
                    break;
                case Outcome::unchanged:
                    EXPECT_FALSE(result.success);
                    EXPECT_FALSE(result.isOutcomeUnknown()) << message.toStdString();
                    EXPECT_TRUE(result.raw.value_or(QVariantMap()).value(QStringLiteral("outcomeReconciled")).toBool())
                        << message.toStdString();
                    EXPECT_FALSE(message.trimmed().isEmpty());
                    break;
                case Outcome::unknown:
                    EXPECT_FALSE(result.success);
                    EXPECT_TRUE(result.isOutcomeUnknown()) << message.toStdString();
                    EXPECT_EQ(message, i18n(inPlace ? QStringLiteral("modify_sent_confirming")
                                                    : QStringLiteral("cancel_sent_confirming")));
                    break;
                }
                this->exchange->dropConnections(); // the next case starts on fresh connections
            }
        }
    }
}

// Amounts on the symbol's grid go out as they are, however many digits they
// carry: no step is lost to a rounding of the exact value (1234567.89 sent as
// 1234567.88, 0.29 at eight decimals as 0.28999999).
TYPED_TEST_P(AdapterConformanceTest, OnGridAmountsGoOutUnchanged)
{
    for (OrderMarketType market : this->exchange->markets()) {
        const std::optional<ExchangeConformanceFixture::ExactAmounts> exact = this->exchange->exactAmounts(market);
        if (!exact)
            continue;
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::accepted);
        const OrderResult result = this->submit(exact->order);
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const QJsonObject sent = this->exchange->lastPlacement(market);
        EXPECT_EQ(sent.value(exact->quantityField).toVariant().toString(), exact->quantity);
        EXPECT_EQ(sent.value(exact->priceField).toVariant().toString(), exact->price);
    }
}

TYPED_TEST_P(AdapterConformanceTest, OrdersFlowAgainAfterTheConnectionsDrop)
{
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        this->exchange->scriptPlacement(market, PlacementReply::accepted);
        ASSERT_TRUE(this->submit(market).success);
        this->exchange->dropConnections();
        const OrderResult after = this->submit(market);
        EXPECT_TRUE(after.success) << after.message.value_or(QString()).toStdString();
        EXPECT_EQ(this->exchange->placementsReceived(market), 2);
    }
}

// Amounts no exchange can take, or outside the symbol's bounds, are refused
// by the order service with a code and a text in the trader's language, and
// nothing reaches the venue.
TYPED_TEST_P(AdapterConformanceTest, AmountsTheVenueCannotTakeAreRefusedUnsent)
{
    // The symbol's catalog row, written by hand in the form the catalog keeps
    // lot, price and notional filters: a step of 0.001 BTC, at most 1000 BTC,
    // an order value of at least 1e9 USDT (above any fixture's order).
    const QVariantMap rulesRow{
        {"base_asset", "BTC"},
        {"quote_asset", "USDT"},
        {"extra", R"({"LOT_SIZE":{"stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
                  R"("NOTIONAL":{"minNotional":"1000000000"}})"},
    };
    // Where the case's rules come from: none, the request's own catalog row
    // ("symbolMeta", as order windows hand it over) or the catalog lookups.
    enum class Rules { none, inRequest, fromCatalog };
    struct Case {
        const char *name;
        std::optional<double> quantity;
        std::optional<double> price;
        Rules rules;
        QString code;
        QString englishText; // "%1": the request's symbol
    };
    const QString unsendable = QStringLiteral(
        " cannot be sent: the number is too large or too small to write exactly. Nothing was sent");
    const Case cases[] = {
        {"huge quantity", 1e308, {}, Rules::none, "quantity-out-of-range", "Quantity" + unsendable},
        {"denormal quantity", 5e-324, {}, Rules::none, "quantity-out-of-range", "Quantity" + unsendable},
        {"above 2^53", 9007199254740994.0, {}, Rules::none, "quantity-out-of-range", "Quantity" + unsendable},
        {"huge price", {}, 1e308, Rules::none, "price-out-of-range", "Order price" + unsendable},
        {"denormal price", {}, 5e-324, Rules::none, "price-out-of-range", "Order price" + unsendable},
        {"negative price", {}, -1.0, Rules::none, "price-not-positive", "Order price must be greater than 0"},
        {"below one step",
         0.0004,
         {},
         Rules::fromCatalog,
         "quantity-below-step",
         "Quantity 0.0004 BTC is below the quantity step 0.001 of %1 and would be sent as 0. Nothing was sent"},
        {"below one step, row in request",
         0.0004,
         {},
         Rules::inRequest,
         "quantity-below-step",
         "Quantity 0.0004 BTC is below the quantity step 0.001 of %1 and would be sent as 0. Nothing was sent"},
        {"above the maximum",
         2000.0,
         {},
         Rules::inRequest,
         "quantity-above-maximum",
         "Quantity is greater than the maximum order amount 1000 BTC"},
        {"value below the minimum",
         0.001,
         {},
         Rules::fromCatalog,
         "notional-below-minimum",
         "Notional is less than the minimum order amount 1000000000 USDT"},
    };
    for (OrderMarketType market : this->exchange->markets()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(enumName(market).toStdString() + ": " + c.name);
            const OrderRequest order = this->exchange->limitOrder(market);
            QVariantMap extra = order.extra();
            extra.remove(QStringLiteral("symbolMeta"));
            if (c.rules == Rules::inRequest)
                extra.insert(QStringLiteral("symbolMeta"), rulesRow);
            const bool catalog = c.rules == Rules::fromCatalog;
            this->service->setSymbolCatalogLookup(
                [&](const QString &, const QString &, const std::optional<QString> &) -> std::optional<QVariantMap> {
                    return catalog ? std::optional(rulesRow) : std::nullopt;
                });
            this->service->setSpotSymbolCatalogLookup(
                [&](const QString &, const QString &) { return catalog ? std::optional(rulesRow) : std::nullopt; });
            OrderRequest::Changes changes;
            changes.quantity = c.quantity;
            changes.price = c.price;
            changes.extra = extra;
            this->exchange->scriptPlacement(market, PlacementReply::accepted);
            const OrderResult result = testing_support::runTask(
                this->service->submitOrderByAccountKey(this->kAccountKey, order.copyWith(changes)));
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.code(), c.code);
            EXPECT_EQ(result.message.value_or(QString()), QString(c.englishText).replace("%1", order.symbol()));
            EXPECT_EQ(this->exchange->placementsReceived(market), 0);
        }
    }
    this->service->setSymbolCatalogLookup({});
    this->service->setSpotSymbolCatalogLookup({});

    // The refusal speaks the trader's language.
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    for (OrderMarketType market : this->exchange->markets()) {
        SCOPED_TRACE(enumName(market).toStdString());
        OrderRequest::Changes changes;
        changes.quantity = 1e308;
        const OrderResult result = testing_support::runTask(
            this->service->submitOrderByAccountKey(this->kAccountKey,
                                                   this->exchange->limitOrder(market).copyWith(changes)));
        EXPECT_EQ(result.message.value_or(QString()),
                  QStringLiteral("数量无法发送:数值过大或过小,无法精确表示。未发送任何订单"));
        EXPECT_EQ(this->exchange->placementsReceived(market), 0);
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// A rate-limit or ban answer on the order socket starts the same pause as
// the exchange's HTTP limits, for the length it names: the trader reads the
// terminal's own text with that length (not the exchange's words), and the
// next order waits, reaching the venue on no route, until the pause is over.
TYPED_TEST_P(AdapterConformanceTest, ALimitOrBanOnTheOrderSocketHoldsTheNextOrderForItsPause)
{
    for (OrderMarketType market : this->exchange->markets()) {
        const std::optional<ExchangeConformanceFixture::SocketPause> pause = this->exchange->orderSocketPause(market);
        if (!pause)
            continue;
        SCOPED_TRACE(enumName(market).toStdString() + " " + pause->payload.toStdString());
        RequestPause::clear();
        const int before = this->exchange->placementsReceived(market);
        this->exchange->scriptSocketPause(market, *pause);
        const OrderResult refused = this->submitAsTheClockStands(market);
        EXPECT_FALSE(refused.success);
        EXPECT_FALSE(refused.isOutcomeUnknown());
        EXPECT_EQ(refused.message.value_or(QString()).toStdString(), pause->english.toStdString());
        EXPECT_EQ(RequestPause::remainingMs(this->exchange->platform()), pause->lengthMs);
        EXPECT_EQ(this->exchange->placementsReceived(market) - before, 1);

        this->exchange->scriptPlacement(market, PlacementReply::accepted);
        for (const bool chinese : {false, true}) {
            Translation::setCurrentLocale(chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
            const OrderResult held = this->submitAsTheClockStands(market);
            EXPECT_FALSE(held.success);
            EXPECT_EQ(held.message.value_or(QString()).toStdString(),
                      (chinese ? pause->chinese : pause->english).toStdString());
        }
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        this->clock->advance(std::chrono::milliseconds(pause->lengthMs - 1));
        EXPECT_FALSE(this->submitAsTheClockStands(market).success) << "sent before the pause was over";
        EXPECT_EQ(this->exchange->placementsReceived(market) - before, 1);

        this->clock->advance(std::chrono::milliseconds(1));
        const OrderResult placed = this->submitAsTheClockStands(market);
        EXPECT_TRUE(placed.success) << placed.message.value_or(QString()).toStdString();
        EXPECT_EQ(this->exchange->placementsReceived(market) - before, 2);
    }
    RequestPause::clear();
}

REGISTER_TYPED_TEST_SUITE_P(AdapterConformanceTest, AcceptedPlacementSucceedsOnce,
                            RejectedPlacementFailsWithTheVenuesReason, DocumentedRefusalsAreNeverSentAgain,
                            LostPlacementIsNotSuccessAndNeverResent,
                            UnansweredPlacementFoundByClientIdIsReconciledNotResent,
                            CredentialsStayOutOfTheDebugConsole, CancelReportsTheVenuesAnswer,
                            UnansweredCancelIsSettledByAReadNeverResent,
                            UnansweredPriceChangeIsSettledByAReadNeverResent, OnGridAmountsGoOutUnchanged,
                            OrdersFlowAgainAfterTheConnectionsDrop, AmountsTheVenueCannotTakeAreRefusedUnsent,
                            ALimitOrBanOnTheOrderSocketHoldsTheNextOrderForItsPause);
