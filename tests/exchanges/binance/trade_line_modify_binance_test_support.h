#pragma once

#include "core/exchange_kit/row_readers.h"
#include "exchanges/binance/modify/binance_trade_line_modify_connector.h"
#include "tests/core/orders/order_test_support.h"

#include <QStringList>

// A Binance connector that records every operation in the order it was
// asked for and answers as scripted.
class RecordingBinanceConnector final : public BinanceTradeLineConnector {
public:
    struct ListCancel {
        QString apiKey;
        QString symbol;
        std::optional<QString> orderListId;
        std::optional<QString> listClientOrderId;
    };

    QCoro::Task<OrderResult> submitOrderByAccountKey(QString accountKey, OrderRequest request) override
    {
        calls.append(QStringLiteral("submit"));
        submitted.append(request);
        submitKeys.append(accountKey);
        if (!submitReplies.isEmpty())
            co_return submitReplies.takeFirst();
        co_return OrderResult(submitReply); // a copy: the task may move what it returns
    }
    QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString, QVariantMap row) override
    {
        calls.append(QStringLiteral("cancel"));
        cancelled.append(row);
        co_return OrderResult(cancelReply); // a copy: the task may move what it returns
    }
    QCoro::Task<QVariantMap> cancelSpotOrderList(OrderAccount account, QString symbol, std::optional<QString> listId,
                                                 std::optional<QString> listClientId) override
    {
        calls.append(QStringLiteral("cancelList"));
        listCancels.append({account.apiKey.reveal(), symbol, listId, listClientId});
        co_return QVariantMap(listCancelReply); // a copy: the task may move what it returns
    }
    QCoro::Task<OrderResult> modifyFuturesLimitOrderByWs(OrderAccount,
                                                         BinanceFuturesAdapter::LimitChange change) override
    {
        calls.append(QStringLiteral("order.modify"));
        changes.append(change);
        co_return OrderResult(amendReply); // a copy: the task may move what it returns
    }
    QCoro::Task<OrderResult> cancelReplaceSpotLimitOrderByWs(OrderAccount, BinanceSpotAdapter::LimitMove move) override
    {
        calls.append(QStringLiteral("order.cancelReplace"));
        moves.append(move);
        co_return OrderResult(amendReply); // a copy: the task may move what it returns
    }
    void refreshOpenOrders(QString accountKey, QVariantMap, bool futures) override
    {
        calls.append(futures ? QStringLiteral("refreshFutures") : QStringLiteral("refreshSpot"));
        refreshedKeys.append(accountKey);
    }

    QStringList calls;
    QList<OrderRequest> submitted;
    QStringList submitKeys;
    QList<QVariantMap> cancelled;
    QList<ListCancel> listCancels;
    QList<BinanceFuturesAdapter::LimitChange> changes;
    QList<BinanceSpotAdapter::LimitMove> moves;
    QStringList refreshedKeys;

    // Replies of the next submissions in turn, before `submitReply`.
    QList<OrderResult> submitReplies;
    OrderResult submitReply = OrderResult::ok(QStringLiteral("Binance"), QVariantMap{}, QStringLiteral("placed-1"));
    OrderResult cancelReply = OrderResult::ok(QStringLiteral("Binance"), QVariantMap{}, QStringLiteral("cancelled-1"));
    QVariantMap listCancelReply{{QStringLiteral("success"), true}};
    OrderResult amendReply = OrderResult::ok(QStringLiteral("Binance"), QVariantMap{}, QStringLiteral("amended-1"));
};

// An order service with one Binance account ("id:1") and the recording connector.
class BinanceModifyFixture : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral(" Binance "))});
        connector = &static_cast<RecordingBinanceConnector &>(
            ServiceLocator::instance().put<BinanceTradeLineConnector>(std::make_unique<RecordingBinanceConnector>()));
    }

    static QString extraText(const OrderRequest &request, const char *key)
    {
        return RowReaders::text(request.extra().value(QLatin1String(key)));
    }

    const QString key = QStringLiteral("id:1");
    RecordingBinanceConnector *connector = nullptr;
};
