#pragma once

#include "core/orders/modify/trade_line_modifier.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

namespace trade_line_test {

// One take-profit/stop-loss drag as it reached an exchange's modifier.
struct TpSlRoute {
    QString platform; // the platform key of the modifier, e.g. "BYBIT"
    TradeLineTarget target = TradeLineTarget::futuresOpenOrder;
    bool operator==(const TpSlRoute &) const = default;
};

// What every recording modifier of a test writes to and answers from.
struct ModifierLog {
    QList<TpSlRoute> routes;
    QList<TradeLineTpSlChange> changes;
    QStringList offered; // fast paths offered a limit drag, by exchange
    QList<TradeLineLimitModifyContext> contexts;
    QHash<QString, TradeLineFastPathResult> answers;                        // by exchange; absent: not handled
    OrderResult oneRequestReply = OrderResult::ok(QStringLiteral("ByBit")); // a one-request position update
};

// Stands in for an exchange's modifier: routes and refuses as the installed
// one does, records the TP/SL drags and fast-path offers instead of sending
// them, and leaves the resubmit steps to the installed one.
class RecordingTradeLineModifier final : public TradeLineModifier {
public:
    RecordingTradeLineModifier(QString name, std::shared_ptr<TradeLineModifier> real, ModifierLog &log)
        : m_name(std::move(name)), m_real(std::move(real)), m_log(log)
    {
    }

    bool movesTpSl(TradeLineTarget target, const QVariantMap &row) const override
    {
        return m_real->movesTpSl(target, row);
    }
    OrderResult tpSlRefusal(TradeLineTarget target, const QVariantMap &row, const QString &platform) const override
    {
        return m_real->tpSlRefusal(target, row, platform);
    }
    bool setsPositionTpSlInOneRequest() const override { return m_real->setsPositionTpSlInOneRequest(); }
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override
    {
        m_log.routes.append({TradeLineModifyRules::platformKey(m_name), target});
        m_log.changes.append(change);
        if (target == TradeLineTarget::futuresPosition && setsPositionTpSlInOneRequest())
            co_return m_log.oneRequestReply;
        co_return OrderResult::ok(change.platform, QVariantMap{}, QStringLiteral("routed"));
    }
    bool isTriggerMainOrder(const QVariantMap &row) const override { return m_real->isTriggerMainOrder(row); }
    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override
    {
        m_log.offered.append(m_name);
        m_log.contexts.append(context);
        co_return m_log.answers.value(m_name, TradeLineFastPathResult::notHandled());
    }
    void addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const override
    {
        m_real->addSpotReplacementExtra(row, extra);
    }
    void beforeResubmitCancel(OrderService &service, const TradeLineLimitModifyContext &context,
                              QVariantMap &cancelRow) override
    {
        m_real->beforeResubmitCancel(service, context, cancelRow);
    }
    QCoro::Task<std::optional<OrderResult>> afterRefusedResubmitCancel(OrderService &service,
                                                                       TradeLineLimitModifyContext context,
                                                                       OrderResult cancel,
                                                                       bool retryUnknownOrder) override
    {
        co_return co_await m_real->afterRefusedResubmitCancel(service, std::move(context), std::move(cancel),
                                                              retryUnknownOrder);
    }
    void afterResubmitRow(OrderService &service, const TradeLineLimitModifyContext &context,
                          const QVariantMap &row) override
    {
        m_real->afterResubmitRow(service, context, row);
    }
    TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const override
    {
        return m_real->triggerMainOf(futures, row);
    }
    bool replacementCarriesInlineTpSl(bool futures) const override
    {
        return m_real->replacementCarriesInlineTpSl(futures);
    }
    void addResubmitExtra(const TradeLineLimitModifyContext &context, QVariantMap &extra) const override
    {
        m_real->addResubmitExtra(context, extra);
    }
    QString resubmitClientOrderId(const TradeLineLimitModifyContext &context) const override
    {
        return m_real->resubmitClientOrderId(context);
    }
    std::optional<TradeLineResubmitRow> resubmitSuccessRow(const TradeLineLimitModifyContext &context,
                                                           const QVariantMap &extra, const QString &clientOrderId,
                                                           const OrderResult &placed, qint64 nowMs) const override
    {
        return m_real->resubmitSuccessRow(context, extra, clientOrderId, placed, nowMs);
    }
    void afterFailedResubmitPlacement(OrderService &service, const TradeLineLimitModifyContext &context) override
    {
        m_real->afterFailedResubmitPlacement(service, context);
    }
    bool cuesAcceptedLineChange() const override { return m_real->cuesAcceptedLineChange(); }
    bool cuesFuturesCancelAsClose() const override { return m_real->cuesFuturesCancelAsClose(); }

private:
    QString m_name;
    std::shared_ptr<TradeLineModifier> m_real;
    ModifierLog &m_log;
};

// Puts a recording modifier in place of each exchange's for its lifetime.
class RecordingModifiers {
public:
    RecordingModifiers()
    {
        for (const char *name : {"Binance", "OKX", "Bitget", "Bybit", "HTX"}) {
            const QString platform = QString::fromLatin1(name);
            const std::shared_ptr<TradeLineModifier> real = TradeLineModifiers::of(platform);
            m_replaced.append(
                {platform,
                 TradeLineModifiers::install(platform,
                                             std::make_shared<RecordingTradeLineModifier>(platform, real, log))});
        }
    }
    ~RecordingModifiers()
    {
        for (const auto &[platform, previous] : m_replaced)
            TradeLineModifiers::install(platform, previous);
    }
    RecordingModifiers(const RecordingModifiers &) = delete;
    RecordingModifiers &operator=(const RecordingModifiers &) = delete;

    ModifierLog log;

private:
    QList<std::pair<QString, std::shared_ptr<TradeLineModifier>>> m_replaced;
};

} // namespace trade_line_test
