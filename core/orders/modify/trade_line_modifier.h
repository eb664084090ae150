#pragma once

#include "core/orders/contract/order_result.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class OrderService;

// What an exchange does with a line dragged on the chart: which take-profit/
// stop-loss targets it moves and how, its in-place limit/trigger amend, and
// its steps around the generic cancel-and-resubmit. Each exchange installs
// its own (registerExchange); the defaults move nothing and amend nothing, so
// an exchange without one refuses every TP/SL drag and resubmits every
// limit drag.
class TradeLineModifier {
public:
    virtual ~TradeLineModifier() = default;

    // ---- Take-profit/stop-loss drags ----
    // Whether a drag on the target is carried out here; else it is refused
    // with tpSlRefusal.
    virtual bool movesTpSl(TradeLineTarget, const QVariantMap &) const { return false; }
    virtual OrderResult tpSlRefusal(TradeLineTarget target, const QVariantMap &row, const QString &platform) const;
    virtual QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);
    // A position's take-profit/stop-loss set in one request: an accepted one
    // is cued and shown at once, without waiting for the stream.
    virtual bool setsPositionTpSlInOneRequest() const { return false; }

    // ---- Limit and trigger drags ----
    // A trigger main order of this exchange beside its take-profit/stop-loss legs.
    virtual bool isTriggerMainOrder(const QVariantMap &) const { return false; }
    // The in-place amend; not taken, the cancel-and-resubmit follows.
    virtual QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);
    // Extras a spot replacement carries over from the dragged row.
    virtual void addSpotReplacementExtra(const QVariantMap &, QVariantMap &) const {}
    // Before the resubmit's cancel: may mark the cancel row and patch the lists.
    virtual void beforeResubmitCancel(OrderService &, const TradeLineLimitModifyContext &, QVariantMap &) {}
    // After the resubmit's cancel was refused: a result that stands instead
    // of the refusal (none: the refusal stands). `retryUnknownOrder` is false
    // on a drag that already is such a retry.
    virtual QCoro::Task<std::optional<OrderResult>> afterRefusedResubmitCancel(OrderService &service,
                                                                               TradeLineLimitModifyContext context,
                                                                               OrderResult cancel,
                                                                               bool retryUnknownOrder);
    // After the replacement's row was written.
    virtual void afterResubmitRow(OrderService &, const TradeLineLimitModifyContext &, const QVariantMap &) {}

    // ---- What a dragged order is, and what its replacement carries ----
    // How the exchange holds the dragged row; by default a row
    // isTriggerMainOrder names is a main whose spot drag keeps its limit price.
    virtual TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const;
    // Whether a replacement on the market carries the row's inline take-profit/stop-loss.
    virtual bool replacementCarriesInlineTpSl(bool /*futures*/) const { return false; }
    // Extras the cancel-and-resubmit's replacement adds to the carried-over ones.
    virtual void addResubmitExtra(const TradeLineLimitModifyContext &, QVariantMap &) const {}
    // The replacement's client order id; empty leaves it to the adapter.
    virtual QString resubmitClientOrderId(const TradeLineLimitModifyContext &) const { return {}; }
    // The row a successful replacement shows at once; none leaves it to the stream.
    virtual std::optional<TradeLineResubmitRow> resubmitSuccessRow(const TradeLineLimitModifyContext &,
                                                                   const QVariantMap & /*extra*/,
                                                                   const QString & /*clientOrderId*/,
                                                                   const OrderResult & /*placed*/,
                                                                   qint64 /*nowMs*/) const
    {
        return std::nullopt;
    }
    // After the replacement's placement failed (the dragged order is cancelled).
    virtual void afterFailedResubmitPlacement(OrderService &, const TradeLineLimitModifyContext &) {}

    // ---- Cues of chart gestures ----
    // Whether a line change the exchange accepted plays the open-position cue.
    virtual bool cuesAcceptedLineChange() const { return false; }
    // Whether a futures order cancelled from the chart plays the
    // close-position cue (a limit order's line always does).
    virtual bool cuesFuturesCancelAsClose() const { return false; }
};

// The installed modifiers by exchange (platform key, any letter case).
class TradeLineModifiers {
public:
    TradeLineModifiers() = delete;

    // Installs (or with none removes) the exchange's modifier; the one it replaced.
    static std::shared_ptr<TradeLineModifier> install(const QString &platform,
                                                      std::shared_ptr<TradeLineModifier> modifier);
    // The exchange's modifier, else the default one (held by the caller
    // across a drag, so a modifier installed meanwhile never pulls it away).
    static std::shared_ptr<TradeLineModifier> of(const QString &platform);
};
