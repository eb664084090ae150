#pragma once

#include "core/exchange_kit/row_readers.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify_connector.h"
#include "tests/core/orders/order_test_support.h"

#include <QStringList>

// A Bybit connector that records every operation in the order it was asked
// for and answers as scripted (the placements one reply after another).
class RecordingBybitConnector final : public BybitTradeLineConnector {
public:
    QCoro::Task<OrderResult> submitOrderByAccountKey(QString, OrderRequest request) override
    {
        calls.append(QStringLiteral("submitByKey"));
        submitted.append(request);
        co_return nextSubmitReply();
    }
    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override
    {
        calls.append(QStringLiteral("submit"));
        submitted.append(request);
        submitApiKeys.append(account.apiKey.reveal());
        co_return nextSubmitReply();
    }
    QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString, QVariantMap row) override
    {
        calls.append(QStringLiteral("cancelFutures"));
        cancelled.append(row);
        co_return OrderResult(cancelReply); // a copy: the task may move what it returns
    }
    QCoro::Task<OrderResult> cancelSpotOrderByAccountKey(QString, QVariantMap row) override
    {
        calls.append(QStringLiteral("cancelSpot"));
        cancelled.append(row);
        co_return OrderResult(cancelReply);
    }
    QCoro::Task<QVariantMap> amendSpotOrder(SecretText apiKey, SecretText, QVariantMap row,
                                            ByBitService::SpotAmend amend) override
    {
        calls.append(QStringLiteral("amend"));
        amendedRows.append(row);
        amends.append(amend);
        amendApiKeys.append(apiKey.reveal());
        co_return QVariantMap(amendReply);
    }
    void refreshSpotOrders(QString, QVariantMap) override { calls.append(QStringLiteral("refreshSpot")); }
    void scheduleFuturesOpenOrdersRefresh(QString, bool allowEmpty) override
    {
        calls.append(allowEmpty ? QStringLiteral("refreshFuturesAllowEmpty") : QStringLiteral("refreshFutures"));
    }

    QStringList calls;
    QList<OrderRequest> submitted;
    QStringList submitApiKeys;
    QList<QVariantMap> cancelled;
    QList<QVariantMap> amendedRows;
    QList<ByBitService::SpotAmend> amends;
    QStringList amendApiKeys;

    QList<OrderResult> submitReplies; // used in turn; then `submitReply`
    OrderResult submitReply = OrderResult::ok(QStringLiteral("ByBit"), QVariantMap{}, QStringLiteral("placed"));
    OrderResult cancelReply = OrderResult::ok(QStringLiteral("ByBit"), QVariantMap{}, QStringLiteral("cancelled"));
    QVariantMap amendReply{{QStringLiteral("success"), true}};

private:
    OrderResult nextSubmitReply()
    {
        return submitReplies.isEmpty() ? OrderResult(submitReply) : submitReplies.takeFirst();
    }
};

// An order service with one Bybit account ("id:1") and the recording connector.
class BybitModifyFixture : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("ByBit"))});
        connector = &static_cast<RecordingBybitConnector &>(
            ServiceLocator::instance().put<BybitTradeLineConnector>(std::make_unique<RecordingBybitConnector>()));
    }

    TradeLineTpSlChange change(bool takeProfit, const QVariantMap &row, double price) const
    {
        TradeLineTpSlChange result;
        result.account = *service->findAccount(key);
        result.accountKey = key;
        result.takeProfit = takeProfit;
        result.row = row;
        result.symbol = QStringLiteral("BTCUSDT");
        result.newPrice = price;
        result.platform = QStringLiteral("ByBit");
        return result;
    }

    const QString key = QStringLiteral("id:1");
    RecordingBybitConnector *connector = nullptr;
};
