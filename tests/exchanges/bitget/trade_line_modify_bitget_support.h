#pragma once

// Recording fakes of the Bitget connector for the modification path tests:
// every amend, cancel-replace, cancel and placement lands in one log, in the
// order the paths made them, and answers as the test scripts it.
#include "exchanges/bitget/modify/bitget_trade_line_modify_connector.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <QHash>

namespace bitget_modify_test {

struct Call {
    QString name; // "preset", "plan", "tpsl", "limit", "replace", "cancel", "submit"
    QVariantMap args;
    std::optional<OrderRequest> request; // placements
};

class CallLog {
public:
    QList<Call> calls;
    QHash<QString, OrderResult> replies; // by call name; success by default

    OrderResult answer(const QString &name, const QVariantMap &args, std::optional<OrderRequest> request = {})
    {
        calls.append({name, args, std::move(request)});
        return replies.value(name,
                             OrderResult::ok(QStringLiteral("Bitget"), QVariantMap{}, name + QStringLiteral("-ok")));
    }
    QStringList names() const
    {
        QStringList names;
        for (const Call &call : calls)
            names.append(call.name);
        return names;
    }
    const Call &only(const QString &name) const
    {
        static const Call none;
        for (const Call &call : calls)
            if (call.name == name)
                return call;
        ADD_FAILURE() << "no call " << name.toStdString();
        return none;
    }
};

inline QVariantMap refArgs(const BitgetModifyConnector::OrderRef &order)
{
    return {{"symbol", order.symbol},
            {"productType", order.productType},
            {"marginCoin", order.marginCoin},
            {"orderId", order.orderId},
            {"clientOrderId", order.clientOrderId}};
}

inline QVariant optionalArg(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

class RecordingConnector final : public BitgetModifyConnector {
public:
    explicit RecordingConnector(CallLog &log) : m_log(log) {}

    bool futuresAdapter = true;
    bool spotAdapter = true;

    bool hasFuturesAdapter() const override { return futuresAdapter; }
    bool hasSpotAdapter() const override { return spotAdapter; }

    QCoro::Task<OrderResult> modifyFuturesLimitOrder(OrderAccount account, OrderRef order, double newPrice,
                                                     double newSize, std::optional<double> takeProfit,
                                                     std::optional<double> stopLoss) override
    {
        QVariantMap args = refArgs(order);
        args.insert({{"newPrice", newPrice},
                     {"newSize", newSize},
                     {"takeProfit", optionalArg(takeProfit)},
                     {"stopLoss", optionalArg(stopLoss)},
                     {"accountKey", account.accountKey}});
        co_return m_log.answer(QStringLiteral("limit"), args);
    }
    QCoro::Task<OrderResult> modifyFuturesOpenOrderPresetTpSl(OrderAccount account, OrderRef order, double takeProfit,
                                                              double stopLoss) override
    {
        QVariantMap args = refArgs(order);
        args.insert({{"takeProfit", takeProfit}, {"stopLoss", stopLoss}, {"accountKey", account.accountKey}});
        co_return m_log.answer(QStringLiteral("preset"), args);
    }
    QCoro::Task<OrderResult> modifyFuturesPlanOrder(OrderAccount, OrderRef order, PlanChange change) override
    {
        QVariantMap args = refArgs(order);
        args.insert({{"planType", change.planType},
                     {"triggerPriceType", change.triggerPriceType},
                     {"limit", change.limit},
                     {"newTriggerPrice", optionalArg(change.newTriggerPrice)},
                     {"newPrice", optionalArg(change.newPrice)},
                     {"newSize", optionalArg(change.newSize)},
                     {"takeProfit", change.takeProfitTrigger},
                     {"stopLoss", change.stopLossTrigger}});
        co_return m_log.answer(QStringLiteral("plan"), args);
    }
    QCoro::Task<OrderResult> modifyFuturesTpslOrder(OrderAccount, OrderRef order, double triggerPrice,
                                                    double executePrice, QString size,
                                                    QString triggerPriceType) override
    {
        QVariantMap args = refArgs(order);
        args.insert({{"triggerPrice", triggerPrice},
                     {"executePrice", executePrice},
                     {"size", size},
                     {"triggerPriceType", triggerPriceType}});
        co_return m_log.answer(QStringLiteral("tpsl"), args);
    }
    QCoro::Task<OrderResult> cancelReplaceSpotOpenOrderPresetTpSl(OrderAccount, Replacement replacement) override
    {
        co_return m_log.answer(QStringLiteral("replace"),
                               {{"symbol", replacement.symbol},
                                {"orderId", replacement.orderId},
                                {"clientOrderId", replacement.clientOrderId},
                                {"price", replacement.price},
                                {"size", replacement.size},
                                {"takeProfit", optionalArg(replacement.takeProfitTrigger)},
                                {"takeProfitExecute", optionalArg(replacement.takeProfitExecute)},
                                {"stopLoss", optionalArg(replacement.stopLossTrigger)},
                                {"stopLossExecute", optionalArg(replacement.stopLossExecute)},
                                {"hint",
                                 replacement.priceScaleHint ? QVariant(*replacement.priceScaleHint) : QVariant()}});
    }

private:
    CallLog &m_log;
};

// The order service's Bitget adapter of one market: cancels and placements.
class RecordingAdapter final : public OrderPlatformAdapter {
public:
    explicit RecordingAdapter(CallLog &log) : m_log(log) {}
    QString platform() const override { return QStringLiteral("Bitget"); }

    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        co_return m_log.answer(QStringLiteral("submit"), {}, request);
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        const OrderResult result = m_log.answer(QStringLiteral("cancel"), row);
        QVariantMap reply{{"success", result.success}, {"orderId", row.value("orderId")}};
        if (result.message)
            reply.insert("message", *result.message);
        co_return reply;
    }

private:
    CallLog &m_log;
};

class BitgetModifyFixture : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("Bitget"),
                                                             {.tag = "Bitget"});
        connector = &static_cast<RecordingConnector &>(
            ServiceLocator::instance().put<BitgetModifyConnector>(std::make_unique<RecordingConnector>(log)));
        service->registerAdapter(std::make_shared<RecordingAdapter>(log), OrderMarketType::futures);
        service->registerAdapter(std::make_shared<RecordingAdapter>(log), OrderMarketType::spot);
        QVariantMap row = account(QStringLiteral("1"), QStringLiteral("Bitget"));
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(row); });
        accountRow = row;
    }

    TradeLineTpSlChange change(bool takeProfit, const QVariantMap &row, double price) const
    {
        return {accountRow, kKey, takeProfit, row, QStringLiteral("BTCUSDT"), price, QStringLiteral("Bitget")};
    }

    // The account's row of a list with the id, if any.
    std::optional<QVariantMap> listed(const RxList<QVariantMap> &list, const QString &key, const QString &value) const
    {
        for (const QVariantMap &row : list.value())
            if (row.value(key).toString() == value)
                return row;
        return std::nullopt;
    }

    static constexpr qint64 kNowMs = 1'700'000'000'000;
    inline static const QString kKey = QStringLiteral("id:1");
    CallLog log;
    RecordingConnector *connector = nullptr;
    QVariantMap accountRow;
};

} // namespace bitget_modify_test
