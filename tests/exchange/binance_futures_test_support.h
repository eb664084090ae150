#pragma once

#include "common/services/binance/order/futures_adapter.h"
#include "exchange/binance_test_support.h"

// A Binance futures account and orders on a BTCUSDT grid of lot step 0.001,
// market lot step 0.01 and tick 0.1, against the harness.
namespace binance_test {

inline QVariantMap btcusdtCatalogRow()
{
    return {{"platform", "Binance"},
            {"symbol", "BTCUSDT"},
            {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.001"}}},
                                  {"MARKET_LOT_SIZE", QVariantMap{{"stepSize", "0.01"}}},
                                  {"PRICE_FILTER", QVariantMap{{"tickSize", "0.10"}}}}}};
}

struct FuturesOrder {
    OrderTypeKind type = OrderTypeKind::limit;
    OrderSide side = OrderSide::buy;
    double quantity = 0.0299;
    std::optional<double> price = 65000.57;
    std::optional<double> triggerPrice;
    std::optional<bool> reduceOnly;
    QString clientOrderId = QStringLiteral("cid-limit-1");
    QVariantMap extra;
    OrderMarketType market = OrderMarketType::futures;

    OrderRequest request() const
    {
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("Binance");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.price = price;
        fields.triggerPrice = triggerPrice;
        fields.reduceOnly = reduceOnly;
        if (!clientOrderId.isEmpty())
            fields.clientOrderId = clientOrderId;
        fields.extra = extra;
        fields.extra.insert(QStringLiteral("symbolMeta"), btcusdtCatalogRow());
        return OrderRequest(fields);
    }
};

class BinanceFuturesHarness : public BinanceHarness {
protected:
    OrderAccount account() const
    {
        OrderAccount result;
        result.platform = QStringLiteral("Binance");
        result.apiKey = SecretText(kApiKey);
        result.apiSecret = SecretText(kApiSecret);
        result.accountKey = QStringLiteral("acc-1");
        return result;
    }

    // Answers every socket request of `socketMethod` with a captured reply.
    void answer(const QString &socketMethod, const QString &payloadName)
    {
        ws.addResponder([socketMethod, payloadName](const RecordedWsFrame &frame) {
            return method(frame) == socketMethod ? QList{replyTo(frame, payloadName)} : QList<ScriptedWsFrame>();
        });
    }

    QJsonObject paramsOf(int frame) const
    {
        return ws.frames().value(frame).json().value(QStringLiteral("params")).toObject();
    }

    // Runs a task; once a request frame has gone out without a reply, moves
    // the fake clock past the 8 s reply wait.
    template <class T>
    T runPastReplyWait(QCoro::Task<T> task)
    {
        auto running = start(std::move(task));
        for (int round = 0; !running.done(); ++round) {
            if (round == 40)
                throw std::runtime_error("task did not finish");
            const qsizetype frames = ws.frames().size();
            testing_support::waitUntil([&]() { return running.done() || ws.frames().size() > frames; },
                                       std::chrono::milliseconds(300));
            if (!running.done())
                advanceBoth(8000);
        }
        return std::move(**running.result);
    }

    // Moves the wall and the monotonic clock together (time passes, no jump).
    void advanceBoth(qint64 ms)
    {
        monotonicMs += ms;
        clock->advance(std::chrono::milliseconds(ms));
    }

    BinanceFuturesAdapter adapter;
};

} // namespace binance_test
