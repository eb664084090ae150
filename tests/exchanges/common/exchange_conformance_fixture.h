#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_platform_adapter.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/trade_platform_service.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/exchange_payloads.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// What one exchange supplies to the adapter conformance suite
// (adapter_conformance_suite.h). The fixture is the exchange's loopback
// (exchange_harness.h): it starts the servers, points the platform table at
// them and answers with the exchange's captured payloads
// (tests/data/exchanges/<exchange>/, read with exchangePayload); the suite
// states the behaviour every adapter shares and drives it through the real
// OrderService. The suite constructs the fixture after the service locator,
// the fake clock and the translations are set up, and destroys it before
// they are torn down.
class ExchangeConformanceFixture : public ExchangeLoopback {
public:
    // The venue's answer to the next order placement. `lost`: the request
    // reaches the venue, then no reply comes (the connection drops or the
    // venue stays silent) and a lookup by the order's client id finds
    // nothing. `lostButPlaced`: no reply either, but the venue placed the
    // order and the lookup by client id finds it.
    enum class PlacementReply { accepted, rejected, lost, lostButPlaced };
    // The venue's answer to the next cancel. `notFound`: the venue no longer
    // knows the order (filled, cancelled elsewhere or never placed).
    // `cutAfterSend`: the cancel reaches the venue, then the connection breaks
    // off without an answer. `silent`: it reaches the venue and no answer comes.
    enum class CancelReply { accepted, notFound, cutAfterSend, silent };
    // What a read of the order finds after a cancel was left unanswered: the
    // venue's record of the order still open, or its answer that it knows no
    // such order (which settles nothing).
    enum class OrderRead { open, unknownOrder };
    // The venue's answer to the next change of an open order's price: it
    // reaches the venue, then the connection breaks off (`cutAfterSend`) or
    // no answer comes (`silent`).
    enum class AmendReply { cutAfterSend, silent };
    // How the venue changes an open order's price: in place (an amend, or
    // its own cancel-replace call), or by this system's cancel followed by a
    // new order.
    enum class AmendRoute { inPlace, cancelThenPlace };

    ~ExchangeConformanceFixture() override = default;

    // The exchange's display name, as accounts and the platform table spell it.
    virtual QString platform() const = 0;
    // The markets the exchange trades, each with its own adapter.
    virtual QList<OrderMarketType> markets() const = 0;
    virtual std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType market) = 0;
    // The exchange service that cancels are handed.
    virtual TradePlatformService &service() = 0;

    // A limit order on the venue's price and quantity grid, carrying a
    // client order id (the key an unanswered order is reconciled by).
    virtual OrderRequest limitOrder(OrderMarketType market) const = 0;
    virtual void scriptPlacement(OrderMarketType market, PlacementReply reply) = 0;
    // How many placement requests reached the venue so far.
    virtual int placementsReceived(OrderMarketType market) const = 0;

    // A refusal the venue documents as final for a placement: its reply (a
    // payload under tests/data/exchanges/<exchange>/) and what the trader
    // then reads, in English and in Chinese.
    struct Refusal {
        QString payload;
        QString english;
        QString chinese;
    };
    // Several such refusals for the market's limit order, each one the
    // venue's own reply as it documents it.
    virtual QList<Refusal> definitiveRefusals(OrderMarketType market) const = 0;
    // Has the venue answer the next placement with `refusal`'s reply.
    virtual void scriptRefusal(OrderMarketType market, const Refusal &refusal) = 0;

    // An open-order row of this system's lists for an order of the market.
    virtual QVariantMap openOrderRow(OrderMarketType market) const = 0;
    virtual void scriptCancel(OrderMarketType market, CancelReply reply) = 0;
    // How many cancel requests reached the venue so far.
    virtual int cancelsReceived(OrderMarketType market) const = 0;
    // How the venue answers reads of the open order's record from now on.
    virtual void scriptOrderRead(OrderMarketType market, OrderRead read) = 0;
    // How many reads of the order's record reached the venue so far.
    virtual int orderReadsReceived(OrderMarketType market) const = 0;
    // Whether a read showing the order still open settles an unanswered
    // cancel as not applied. A venue that cancels asynchronously may yet
    // cancel an order read open: then the outcome stays unknown.
    virtual bool openReadSettlesCancel(OrderMarketType) const { return true; }
    // Whether the venue's cancel path sends the cancel once more (another
    // way) after a read showed the order still open: a reconciled resend,
    // never one on a guess.
    virtual bool cancelsAgainAfterOpenRead(OrderMarketType) const { return false; }

    // How a limit line dragged on the chart moves the market's orders. By
    // default by the cancel and the new order, whose cancel the defaults
    // below script and count; a venue with its own amend overrides all four.
    virtual AmendRoute amendRoute(OrderMarketType) const { return AmendRoute::cancelThenPlace; }
    // The price of the order's record that scriptOrderRead(open) answers with.
    virtual double recordedPrice(OrderMarketType market) const { return limitOrder(market).price().value_or(1.0); }
    // Scripts the next price change's request.
    virtual void scriptAmend(OrderMarketType market, AmendReply reply)
    {
        scriptCancel(market, reply == AmendReply::cutAfterSend ? CancelReply::cutAfterSend : CancelReply::silent);
    }
    // How many price change requests reached the venue so far.
    virtual int amendsReceived(OrderMarketType market) const { return cancelsReceived(market); }
    // The open limit order of openOrderRow() as the lists show it, at `price`:
    // by default that row with the side, type, price and quantity of limitOrder().
    virtual QVariantMap limitOrderRow(OrderMarketType market, double price) const;

    // A limit order whose amounts lie on a fine grid of the symbol (a step
    // of 0.00000001 or a contract, a tick of 0.01), its rules put where the
    // exchange reads them, and the fields of the placement that must carry
    // them unchanged. None: the fixture states no exact amounts yet.
    struct ExactAmounts {
        OrderRequest order;
        QString quantityField;
        QString quantity; // as the venue receives it (contracts where it counts in them)
        QString priceField;
        QString price;
    };
    virtual std::optional<ExactAmounts> exactAmounts(OrderMarketType) { return std::nullopt; }
    // The last placement the venue received: its body or frame where the amounts stand.
    virtual QJsonObject lastPlacement(OrderMarketType) const { return {}; }

    // The venue's own answer on its order socket that asks for a pause (its
    // rate-limit or ban reply), how long the pause lasts and what the trader
    // then reads, in English and in Chinese. None: the market's orders do not
    // go over a socket.
    struct SocketPause {
        QString payload; // the reply, under tests/data/exchanges/<exchange>/
        qint64 lengthMs = 0;
        QString english;
        QString chinese;
    };
    virtual std::optional<SocketPause> orderSocketPause(OrderMarketType) const { return std::nullopt; }
    // Has the venue answer the next placement on its order socket with the
    // pause's reply; by default as a refusal of that payload.
    virtual void scriptSocketPause(OrderMarketType market, const SocketPause &pause)
    {
        scriptRefusal(market, {pause.payload, pause.english, pause.chinese});
    }

    // Breaks every connection the venue holds open to the adapters and
    // returns once the client side has seen it.
    virtual void dropConnections() = 0;
};

inline QVariantMap ExchangeConformanceFixture::limitOrderRow(OrderMarketType market, double price) const
{
    const OrderRequest order = limitOrder(market);
    QVariantMap row = openOrderRow(market);
    row.insert(QStringLiteral("type"), QStringLiteral("LIMIT"));
    row.insert(QStringLiteral("side"),
               order.side() == OrderSide::sell ? QStringLiteral("SELL") : QStringLiteral("BUY"));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), order.quantity());
    return row;
}
