// The conformance suite run over a reference exchange: the smallest adapter
// that honours the order adapter contract, over plain HTTP against the fake
// exchange server. It keeps the suite itself tested and shows what an
// exchange's fixture supplies.
#include "tests/exchanges/common/adapter_conformance_suite.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/orders/contract/change_settlement.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "framework/clock_driven_timer.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <map>

namespace {

const QString kReference = QStringLiteral("Reference");

QString orderPath(OrderMarketType market)
{
    return QStringLiteral("/%1/order").arg(enumName(market));
}

class ReferenceOrderAdapter final : public OrderPlatformAdapter {
public:
    ReferenceOrderAdapter(const QString &baseUrl, OrderMarketType market) : m_orderUrl(baseUrl + orderPath(market)) {}

    QString platform() const override { return kReference; }

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override
    {
        const QString clientOrderId = request.clientOrderId().value_or(QString());
        QNetworkRequest http{QUrl(m_orderUrl)};
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        http.setRawHeader("X-API-KEY", account.apiKey.reveal().toUtf8());
        const QJsonObject order{{QStringLiteral("symbol"), request.symbol()},
                                {QStringLiteral("side"), enumName(request.side())},
                                {QStringLiteral("price"), request.price().value_or(0.0)},
                                {QStringLiteral("quantity"), request.quantity()},
                                {QStringLiteral("clientOrderId"), clientOrderId}};
        QNetworkReply *reply = m_network.post(http, QJsonDocument(order).toJson(QJsonDocument::Compact));
        const Answer answer = co_await receive(reply);
        if (answer.status == 0 || answer.status >= 500) {
            // No answer: the order may stand on the venue, so it is never sent
            // again; it is looked up by its client id instead.
            co_return co_await reconcile(clientOrderId);
        }
        if (answer.status != 200) {
            // A refusal is final: the trader reads the venue's code and text, never sent again.
            co_return OrderResult::fail(
                exchangeErrorText(kReference, answer.body.value(QStringLiteral("code")).toVariant().toString(),
                                  answer.body.value(QStringLiteral("msg")).toString()),
                kReference, QStringLiteral("order-rejected"), answer.body.toVariantMap());
        }
        co_return OrderResult::ok(kReference, answer.body.toVariantMap(),
                                  answer.body.value(QStringLiteral("orderId")).toString());
    }

    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        const QString orderId = row.value(QStringLiteral("orderId")).toString();
        QUrl url(m_orderUrl);
        url.setQuery(QUrlQuery{{QStringLiteral("orderId"), orderId}});
        QNetworkReply *reply = m_network.deleteResource(QNetworkRequest(url));
        const Answer answer = co_await receive(reply);
        if (answer.status == 0 || answer.status >= 500) {
            // No answer: the cancel may have been applied, so it is never sent
            // again; the order's record settles it.
            QUrl read(m_orderUrl);
            read.setQuery(QUrlQuery{{QStringLiteral("orderId"), orderId}});
            const Answer found = co_await receive(m_network.get(QNetworkRequest(read)));
            const QString state = found.status == 200 ? found.body.value(QStringLiteral("status")).toString()
                                                      : QString();
            co_return CancelSettlement::fromRead({found.status == 200 ? std::optional(found.body.toVariantMap())
                                                                      : std::nullopt,
                                                  state, state == QLatin1String("CANCELED")},
                                                 QString(), QStringLiteral("no-answer"));
        }
        const bool success = answer.status == 200;
        const QString message = success ? QString() : answer.body.value(QStringLiteral("msg")).toString();
        co_return QVariantMap{{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
    }

    // Moves the open order to `price` in place.
    QCoro::Task<OrderResult> changePrice(QString orderId, double price)
    {
        QNetworkRequest http{QUrl(m_orderUrl)};
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QJsonObject change{{QStringLiteral("orderId"), orderId}, {QStringLiteral("price"), price}};
        const Answer answer = co_await receive(
            m_network.put(http, QJsonDocument(change).toJson(QJsonDocument::Compact)));
        if (answer.status == 200)
            co_return OrderResult::ok(kReference, answer.body.toVariantMap(), orderId);
        if (answer.status != 0 && answer.status < 500) {
            co_return OrderResult::fail(answer.body.value(QStringLiteral("msg")).toString(), kReference,
                                        QStringLiteral("change-rejected"), answer.body.toVariantMap());
        }
        // No answer: the change may have been applied, so it is never sent
        // again; the order's record settles it.
        QUrl read(m_orderUrl);
        read.setQuery(QUrlQuery{{QStringLiteral("orderId"), orderId}});
        const Answer found = co_await receive(m_network.get(QNetworkRequest(read)));
        ChangeSettlement::Read settled;
        if (found.status == 200) {
            settled.order = found.body.toVariantMap();
            settled.state = found.body.value(QStringLiteral("status")).toString();
            settled.open = settled.state == QLatin1String("NEW");
            settled.price = found.body.value(QStringLiteral("price")).toString().toDouble();
        }
        co_return ChangeSettlement::fromRead(kReference, settled, price, orderId, QStringLiteral("no-answer"));
    }

private:
    QCoro::Task<OrderResult> reconcile(QString clientOrderId)
    {
        QUrl url(m_orderUrl);
        url.setQuery(QUrlQuery{{QStringLiteral("clientOrderId"), clientOrderId}});
        const Answer found = co_await receive(m_network.get(QNetworkRequest(url)));
        if (found.status == 200) {
            QVariantMap raw = found.body.toVariantMap();
            raw.insert(QStringLiteral("outcomeReconciled"), true);
            co_return OrderResult::ok(kReference, raw, found.body.value(QStringLiteral("orderId")).toString());
        }
        co_return OrderResult::fail(QStringLiteral("Order outcome unknown"), kReference,
                                    OrderResult::outcomeUnknownCode(),
                                    QVariantMap{{QStringLiteral("clientOrderId"), clientOrderId}});
    }

    struct Answer {
        int status = 0; // 0: no complete HTTP answer
        QJsonObject body;
    };

    // A reply that has not come 20 s after it was asked for is given up.
    static QCoro::Task<Answer> receive(QNetworkReply *reply)
    {
        ClockDrivenTimer deadline;
        deadline.startSingleShot(std::chrono::seconds(20), [guard = QPointer<QNetworkReply>(reply)] {
            if (guard && guard->isRunning())
                guard->abort();
        });
        co_await reply;
        deadline.cancel();
        Answer answer;
        // A connection that broke off leaves no answer, whatever status line arrived first;
        // 4xx and 5xx replies (content, protocol-operation and server errors) are answers.
        const QNetworkReply::NetworkError error = reply->error();
        const bool brokeOff = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
                              || error == QNetworkReply::ProtocolUnknownError
                              || error == QNetworkReply::ProtocolFailure;
        if (!brokeOff)
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        co_return answer;
    }

    QString m_orderUrl;
    QNetworkAccessManager m_network;
};

// The reference venue's chart drags: a limit order moves in place.
class ReferenceTradeLineModifier final : public TradeLineModifier {
public:
    explicit ReferenceTradeLineModifier(std::map<OrderMarketType, std::shared_ptr<ReferenceOrderAdapter>> &adapters)
        : m_adapters(adapters)
    {
    }

    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override
    {
        const auto adapter = m_adapters.at(context.isFutures ? OrderMarketType::futures : OrderMarketType::spot);
        co_return TradeLineFastPathResult::taken(
            co_await adapter->changePrice(context.row.value(QStringLiteral("orderId")).toString(), context.newPrice));
    }

private:
    std::map<OrderMarketType, std::shared_ptr<ReferenceOrderAdapter>> &m_adapters;
};

class ReferenceService final : public TradePlatformService {
public:
    QString displayName() const override { return kReference; }
};

class ReferenceExchange final : public ExchangeConformanceFixture {
public:
    // The reference venue is not in the platform table: its adapters take the server's address.
    ReferenceExchange()
    {
        EXPECT_TRUE(rest.start());
        TradeLineModifiers::install(kReference, std::make_shared<ReferenceTradeLineModifier>(m_adapters));
    }
    ~ReferenceExchange() override { TradeLineModifiers::install(kReference, nullptr); }

    QString platform() const override { return kReference; }
    QList<OrderMarketType> markets() const override { return {OrderMarketType::spot, OrderMarketType::futures}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType market) override
    {
        return m_adapters[market] = std::make_shared<ReferenceOrderAdapter>(rest.baseUrl(), market);
    }
    TradePlatformService &service() override { return m_service; }

    OrderRequest limitOrder(OrderMarketType market) const override
    {
        OrderRequest::Fields fields;
        fields.platform = kReference;
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = OrderSide::buy;
        fields.type = OrderTypeKind::limit;
        fields.price = 60000.5;
        fields.quantity = 0.002;
        fields.clientOrderId = QStringLiteral("c-1");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType market, PlacementReply reply) override
    {
        switch (reply) {
        case PlacementReply::accepted:
            rest.route("POST", orderPath(market), payload(QStringLiteral("rest_order_accepted.json"), 200));
            break;
        case PlacementReply::rejected:
            rest.route("POST", orderPath(market), payload(QStringLiteral("rest_order_rejected.json"), 400));
            break;
        case PlacementReply::lost:
            rest.route("POST", orderPath(market), ScriptedHttpReply::drop());
            rest.route("GET", orderPath(market), payload(QStringLiteral("rest_order_lookup_not_found.json"), 400));
            break;
        case PlacementReply::lostButPlaced:
            rest.route("POST", orderPath(market), ScriptedHttpReply::drop());
            rest.route("GET", orderPath(market), payload(QStringLiteral("rest_order_accepted.json"), 200));
            break;
        }
    }

    // The venue's refusals, answered with HTTP 400.
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"rest_order_rejected.json",
             "Reference error: -2010 Account has insufficient balance for requested action.",
             "Reference 错误: -2010 Account has insufficient balance for requested action."},
            {"rest_order_rejected_margin.json", "Reference error: -2019 Margin is insufficient.",
             "Reference 错误: -2019 Margin is insufficient."},
            {"rest_order_rejected_lot_size.json", "Reference error: -1013 Filter failure: LOT_SIZE",
             "Reference 错误: -1013 Filter failure: LOT_SIZE"},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        rest.route("POST", orderPath(market), payload(refusal.payload, 400));
    }

    // JSON numbers, as the request holds them.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        OrderRequest::Changes changes;
        changes.quantity = 0.29;
        changes.price = 1234567.89;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("quantity"), QStringLiteral("0.29"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType market) const override
    {
        const QList<RecordedHttpRequest> placements = requestsTo("POST", orderPath(market));
        return placements.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(placements.last().body).object();
    }

    int placementsReceived(OrderMarketType market) const override { return requestCount("POST", orderPath(market)); }
    int cancelsReceived(OrderMarketType market) const override { return requestCount("DELETE", orderPath(market)); }
    void dropConnections() override
    {
        rest.dropConnections();
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50)); // let the client see it
    }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{QStringLiteral("orderId"), QStringLiteral("R-1001")},
                {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}};
    }

    void scriptCancel(OrderMarketType market, CancelReply reply) override
    {
        switch (reply) {
        case CancelReply::accepted:
            rest.route("DELETE", orderPath(market), payload(QStringLiteral("rest_cancel_accepted.json"), 200));
            break;
        case CancelReply::notFound:
            rest.route("DELETE", orderPath(market), payload(QStringLiteral("rest_cancel_not_found.json"), 400));
            break;
        case CancelReply::cutAfterSend:
            rest.route("DELETE", orderPath(market), ScriptedHttpReply::drop());
            break;
        case CancelReply::silent:
            rest.route("DELETE", orderPath(market), ScriptedHttpReply::stall());
            break;
        }
    }

    void scriptOrderRead(OrderMarketType market, OrderRead read) override
    {
        rest.route("GET", orderPath(market),
                   read == OrderRead::open ? payload(QStringLiteral("rest_order_record.json"), 200)
                                           : payload(QStringLiteral("rest_order_lookup_not_found.json"), 400));
    }

    AmendRoute amendRoute(OrderMarketType) const override { return AmendRoute::inPlace; }
    double recordedPrice(OrderMarketType) const override { return 60000.5; }

    void scriptAmend(OrderMarketType market, AmendReply reply) override
    {
        rest.route("PUT", orderPath(market),
                   reply == AmendReply::cutAfterSend ? ScriptedHttpReply::drop() : ScriptedHttpReply::stall());
    }

    int amendsReceived(OrderMarketType market) const override { return requestCount("PUT", orderPath(market)); }

    int orderReadsReceived(OrderMarketType market) const override { return requestCount("GET", orderPath(market)); }

private:
    static ScriptedHttpReply payload(const QString &name, int status)
    {
        return ScriptedHttpReply::json(exchangePayload(QStringLiteral("reference"), name), status);
    }

    ReferenceService m_service;
    std::map<OrderMarketType, std::shared_ptr<ReferenceOrderAdapter>> m_adapters;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Reference, AdapterConformanceTest, ReferenceExchange);
