#pragma once

// The real order service with scripted exchange adapters, and recorders for
// the sound cues, the busy mask, the take-profit/stop-loss operations and the
// caller's alerts, all writing into one event log so tests can check order.

#include "core/exchange_kit/row_readers.h"
#include "core/shell/sound_cue.h"
#include "core/trading/home_data_list_operations.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_use_case_support.h"
#include "core/trading/unavailable_order_modification.h"
#include "tests/core/trading/trading_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

using testing_support::runTask;

using EventLog = std::shared_ptr<QStringList>;

// Submits and cancels as scripted; logs "submit:<clientAlgoId or type>" and
// "cancel:<first id>".
class ScriptedTradingAdapter final : public OrderPlatformAdapter {
public:
    ScriptedTradingAdapter(QString platform, EventLog log) : m_platform(std::move(platform)), m_log(std::move(log)) {}
    QString platform() const override { return m_platform; }

    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        const QString clientAlgoId = RowReaders::text(request.extra().value(QStringLiteral("clientAlgoId")));
        m_log->append(QStringLiteral("submit:") + (clientAlgoId.isEmpty() ? enumName(request.type()) : clientAlgoId));
        if (submitReply)
            co_return submitReply(request);
        co_return OrderResult::ok(m_platform, QVariantMap{{QStringLiteral("orderId"), QStringLiteral("900")}},
                                  QStringLiteral("900"));
    }

    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        const QString id = RowReaders::firstNonEmptyText(row, {QStringLiteral("algoId"), QStringLiteral("orderId"),
                                                               QStringLiteral("clientAlgoId"),
                                                               QStringLiteral("clientOrderId")});
        m_log->append(QStringLiteral("cancel:") + id);
        co_return cancelReplies.value(id,
                                      QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("orderId"), id}});
    }

    std::function<OrderResult(const OrderRequest &)> submitReply;
    QHash<QString, QVariantMap> cancelReplies; // by the first id of the row
    QList<OrderRequest> submitted;
    QList<QVariantMap> cancelled;

private:
    QString m_platform;
    EventLog m_log;
};

class RecordingCues final : public SoundCue {
public:
    explicit RecordingCues(EventLog log) : m_log(std::move(log)) {}
    void playError() override { m_log->append(QStringLiteral("cue:error")); }
    void playOpenPosition() override { m_log->append(QStringLiteral("cue:open")); }
    void playClosePosition() override { m_log->append(QStringLiteral("cue:close")); }

private:
    EventLog m_log;
};

class RecordingMask final : public OrderProgressMask {
public:
    explicit RecordingMask(EventLog log) : m_log(std::move(log)) {}
    void show() override { m_log->append(QStringLiteral("mask")); }
    void hide() override { m_log->append(QStringLiteral("unmask")); }

private:
    EventLog m_log;
};

// Records each request the editors were asked for as "<operation> tp=<…>
// sl=<…>" ("-" for absent) and answers with `reply` (success by default).
class RecordingTpSlOperations final {
public:
    explicit RecordingTpSlOperations(EventLog log) : m_log(std::move(log)) {}

    std::optional<OrderResult> reply;
    QList<QVariantMap> rows;

    OrderResult record(const QString &operation, const QVariantMap &row, std::optional<double> tp,
                       std::optional<double> sl)
    {
        rows.append(row);
        m_log->append(QStringLiteral("%1 tp=%2 sl=%3").arg(operation, price(tp), price(sl)));
        return reply.value_or(OrderResult::ok(QStringLiteral("X"), QVariantMap{}));
    }

private:
    static QString price(std::optional<double> value) { return value ? QString::number(*value) : QStringLiteral("-"); }
    EventLog m_log;
};

// Stands in for an exchange's take-profit/stop-loss editor: answers as the
// exchange's own one does and records its requests through `operations` as
// "<platform>Spot tp=<…> sl=<…>" (the changed legs) and
// "<platform>Algo:<algoId>/<clientAlgoId> tp=<…> sl=<…>", the platform in lower case.
class RecordingTpSlEditor final : public TpSlEditor {
public:
    RecordingTpSlEditor(const QString &platform, std::shared_ptr<TpSlEditor> exchange,
                        RecordingTpSlOperations &operations)
        : m_label(platform.toLower()), m_exchange(std::move(exchange)), m_operations(operations)
    {
    }

    QList<OpenOrderTpSlEdit> edits;

    bool editsSpotOpenOrderTpSl() const override { return m_exchange->editsSpotOpenOrderTpSl(); }
    bool replacesSpotOrderUnlessPlainLimit() const override { return m_exchange->replacesSpotOrderUnlessPlainLimit(); }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override
    {
        edits.append(edit);
        co_return m_operations.record(m_label + QLatin1String("Spot"), edit.row, edit.changedTakeProfit(),
                                      edit.changedStopLoss());
    }
    bool clearsSpotTpSlLegOnOrder() const override { return m_exchange->clearsSpotTpSlLegOnOrder(); }
    bool cancelsSpotTpSlLegAlone() const override { return m_exchange->cancelsSpotTpSlLegAlone(); }
    bool editsPositionTpSl() const override { return m_exchange->editsPositionTpSl(); }
    bool sizesPositionOrdersInContracts() const override { return m_exchange->sizesPositionOrdersInContracts(); }
    void addPositionProtectiveOrderExtra(QVariantMap &extra) const override
    {
        m_exchange->addPositionProtectiveOrderExtra(extra);
    }
    QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change) override
    {
        co_await m_exchange->applyPositionTpSl(change);
    }
    QCoro::Task<OrderResult> amendProtectiveOrder(ProtectiveOrderAmend amend) override
    {
        const std::optional<double> price = amend.price;
        co_return m_operations.record(QStringLiteral("%1Algo:%2/%3")
                                          .arg(m_label, amend.algoId.value_or(QStringLiteral("-")),
                                               amend.clientAlgoId.value_or(QStringLiteral("-"))),
                                      {}, amend.takeProfit ? price : std::nullopt,
                                      amend.takeProfit ? std::nullopt : price);
    }

    // Futures open orders: the in-place change is recorded as
    // "<platform>OpenOrder tp=<…> sl=<…>" (the changed legs); the rest is the exchange's own.
    QList<OpenOrderTpSlEdit> futuresOpenOrderEdits;
    QStringList ownOpenOrderEditFields() const override { return m_exchange->ownOpenOrderEditFields(); }
    void readFuturesOpenOrderSides(FuturesOpenOrderEdit &edit) const override
    {
        m_exchange->readFuturesOpenOrderSides(edit);
    }
    bool editsFuturesOpenOrderTpSlInPlace() const override { return m_exchange->editsFuturesOpenOrderTpSlInPlace(); }
    bool replacesClosingPlanOrderLosingALevel() const override
    {
        return m_exchange->replacesClosingPlanOrderLosingALevel();
    }
    bool cuesFuturesOpenOrderTpSlUpdate() const override { return m_exchange->cuesFuturesOpenOrderTpSlUpdate(); }
    QCoro::Task<OrderResult> updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit) override
    {
        futuresOpenOrderEdits.append(edit);
        co_return m_operations.record(m_label + QLatin1String("OpenOrder"), edit.row, edit.changedTakeProfit(),
                                      edit.changedStopLoss());
    }
    bool keepsOpenOrderTpSlAsGroupLegs() const override { return m_exchange->keepsOpenOrderTpSlAsGroupLegs(); }
    QCoro::Task<> replaceFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit) override
    {
        co_await m_exchange->replaceFuturesOpenOrderLegs(edit);
    }
    QCoro::Task<> placeFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit, std::optional<QVariantMap> reply) override
    {
        co_await m_exchange->placeFuturesOpenOrderLegs(edit, std::move(reply));
    }
    QString triggerGroupAlgoType(const QVariantMap &row) const override
    {
        return m_exchange->triggerGroupAlgoType(row);
    }
    bool verifiesTriggerOrderCancel() const override { return m_exchange->verifiesTriggerOrderCancel(); }
    bool rebuildsWhenCancelledOrderIsGone() const override { return m_exchange->rebuildsWhenCancelledOrderIsGone(); }
    void addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &edit, QVariantMap &extra) const override
    {
        m_exchange->addRebuiltFuturesOrderExtra(edit, extra);
    }
    std::optional<QVariantMap> rebuiltOrderIds(const std::optional<QVariantMap> &reply) const override
    {
        return m_exchange->rebuiltOrderIds(reply);
    }
    bool refreshesOpenOrdersAfterRebuild() const override { return m_exchange->refreshesOpenOrdersAfterRebuild(); }

private:
    QString m_label;
    std::shared_ptr<TpSlEditor> m_exchange;
    RecordingTpSlOperations &m_operations;
};

// The home data list's pending rows: logs "pending:<operation> …".
class RecordingPendingRows final : public HomeDataListPendingRows {
public:
    explicit RecordingPendingRows(EventLog log) : m_log(std::move(log)) {}

    int openOrderType = 0;
    bool closed = false;
    QList<FuturesOpenOrderPendingModify> modifies;
    QList<QVariantMap> nextRows;

    int resolveFuturesOpenOrderType(const QVariantMap &) const override { return openOrderType; }
    void setPendingFuturesOpenOrderModify(const FuturesOpenOrderPendingModify &modify) override
    {
        modifies.append(modify);
        m_log->append(QStringLiteral("pending:modify price=%1 tp=%2 sl=%3 allowSame=%4")
                          .arg(modify.price)
                          .arg(modify.takeProfitPrice)
                          .arg(modify.stopLossPrice)
                          .arg(modify.allowSameIdentityApply));
    }
    void updatePendingFuturesOpenOrderModifyIdentity(const QVariantMap &, const QVariantMap &nextRow) override
    {
        nextRows.append(nextRow);
        m_log->append(QStringLiteral("pending:identity"));
    }
    void clearPendingFuturesOpenOrderModify(const QVariantMap &) override
    {
        m_log->append(QStringLiteral("pending:clear"));
    }
    void setPendingFuturesTpSl(const QVariantMap &, std::optional<double> tp, std::optional<double> sl) override
    {
        m_log->append(QStringLiteral("pending:tpsl tp=%1 sl=%2").arg(price(tp), price(sl)));
    }
    void clearPendingFuturesTpSl(const QVariantMap &, bool clearTp, bool clearSl) override
    {
        m_log->append(QStringLiteral("pending:clear-tpsl tp=%1 sl=%2").arg(clearTp).arg(clearSl));
    }
    void setPendingSpotOpenOrderTpSl(const QVariantMap &, std::optional<double> tp, std::optional<double> sl) override
    {
        m_log->append(QStringLiteral("pending:spot tp=%1 sl=%2").arg(price(tp), price(sl)));
    }
    void clearPendingSpotOpenOrderTpSl(const QVariantMap &, bool clearTp, bool clearSl) override
    {
        m_log->append(QStringLiteral("pending:clear-spot tp=%1 sl=%2").arg(clearTp).arg(clearSl));
    }
    bool isClosed() const override { return closed; }

    static QString price(std::optional<double> value) { return value ? QString::number(*value) : QStringLiteral("-"); }

private:
    EventLog m_log;
};

class TradingUseCaseFixture : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        m_previousCues = SoundCue::install(std::make_shared<RecordingCues>(log));
        ServiceLocator::instance().put<OrderProgressMask>(std::make_unique<RecordingMask>(log));
        m_requests = std::make_unique<RecordingTpSlOperations>(log);
        tpSl = m_requests.get();
        for (const char *platform : {"Binance", "OKX", "ByBit", "Bitget", "HTX"}) {
            const QString name = QString::fromLatin1(platform);
            auto editor = std::make_shared<RecordingTpSlEditor>(name, TpSlEditors::of(name), *tpSl);
            m_previousEditors.insert(name, TpSlEditors::install(name, editor));
            editors.insert(name.toLower(), editor);
        }
    }

    void TearDown() override
    {
        for (auto it = m_previousEditors.cbegin(); it != m_previousEditors.cend(); ++it)
            TpSlEditors::install(it.key(), it.value());
        SoundCue::install(m_previousCues);
        OrderServiceFixture::TearDown();
    }

    // Adds the account "id:<id>" on the platform with scripted adapters for both markets.
    QString addAccount(const QString &id, const QString &platform)
    {
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(account(id, platform)); });
        if (!ServiceLocator::instance().find<TradePlatformService>(platform))
            ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>(platform),
                                                                 {.tag = platform});
        if (!adapters.contains(platform)) {
            auto adapter = std::make_shared<ScriptedTradingAdapter>(platform, log);
            service->registerAdapter(adapter, OrderMarketType::futures);
            service->registerAdapter(adapter, OrderMarketType::spot);
            adapters.insert(platform, adapter);
        }
        return QStringLiteral("id:") + id;
    }

    ScriptedTradingAdapter &adapter(const QString &platform) { return *adapters.value(platform); }

    // The caller's alert: logs "alert:<title>|<message>".
    TradingAlert alert()
    {
        return [log = log](QString title, QString message) -> QCoro::Task<> {
            log->append(QStringLiteral("alert:%1|%2").arg(title, message));
            co_return;
        };
    }
    std::function<QCoro::Task<>(QString, std::optional<QString>)> titledAlert()
    {
        return [log = log](QString message, std::optional<QString> title) -> QCoro::Task<> {
            log->append(QStringLiteral("alert:%1|%2").arg(title.value_or(QStringLiteral("-")), message));
            co_return;
        };
    }
    std::function<QCoro::Task<>(QString)> errorAlert()
    {
        return [log = log](QString message) -> QCoro::Task<> {
            log->append(QStringLiteral("alert:") + message);
            co_return;
        };
    }

    QStringList events(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : *log) {
            if (event.startsWith(prefix))
                found << event;
        }
        return found;
    }

    EventLog log = std::make_shared<QStringList>();
    std::shared_ptr<RecordingPendingRows> pending = std::make_shared<RecordingPendingRows>(log);
    RecordingTpSlOperations *tpSl = nullptr;
    QHash<QString, std::shared_ptr<RecordingTpSlEditor>> editors; // by platform in lower case
    QHash<QString, std::shared_ptr<ScriptedTradingAdapter>> adapters;

private:
    std::shared_ptr<SoundCue> m_previousCues;
    std::unique_ptr<RecordingTpSlOperations> m_requests;
    QHash<QString, std::shared_ptr<TpSlEditor>> m_previousEditors;
};
