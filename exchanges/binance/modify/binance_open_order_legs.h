#pragma once

#include "core/orders/contract/order_request.h"
#include "core/trading/futures_open_order_edit.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The take-profit/stop-loss legs of a Binance futures open-order edit: finding
// the existing legs, cancelling one alone, building, checking and sending a
// replacement, and deferring the legs of an untriggered entry until it fills.
// Failed or refused steps raise a TradingUseCaseError.
class BinanceOpenOrderLegs {
public:
    explicit BinanceOpenOrderLegs(const FuturesOpenOrderEdit &edit);

    // A trigger order whose levels alone change keeps its place: the changed
    // legs are cancelled and placed again, or for an entry deferred.
    QCoro::Task<> replace() const;
    // After the rebuilt order is placed (`reply`: the exchange's answer): an
    // entry's legs are deferred, else both are checked and then sent.
    QCoro::Task<> placeAfterRebuild(std::optional<QVariantMap> reply) const;

private:
    // The existing leg among the source row's grouped orders (else the row itself).
    std::optional<QVariantMap> resolveLegOrderForRebuild(bool isTp) const;
    // The same over the edited row's grouped orders, then the account's live orders.
    std::optional<QVariantMap> resolveLegOrderForEdit(bool isTp) const;
    // The leg's own "lm_otsl_…" id when it has one, else the group id and suffix.
    QString resolveLegClientAlgoId(bool isTp, const std::optional<QVariantMap> &leg) const;
    // Raises when the leg would trigger at once.
    OrderRequest buildProtectiveOrder(bool isTp, double trigger) const;
    // The first top-level key of the reply with a non-blank text; else the fallback.
    static QString extractResultField(const std::optional<QVariantMap> &raw, const QStringList &keys,
                                      const QString &fallback = {});
    // An entry (not reduce-only) with levels has its legs wait in the order
    // service until it fills.
    bool defersTpSl() const;
    QCoro::Task<> submitLegOrderIfNeeded(bool isTp, bool shouldCreate, double trigger, std::optional<QVariantMap> leg,
                                         QString clientAlgoId) const;
    QCoro::Task<> cancelLegOrderIfNeeded(bool isTp, bool shouldCancel, QString keySide) const;
    void registerDeferredTpSl(const std::optional<QVariantMap> &raw,
                              const std::optional<QVariantMap> &fallbackOrder) const;
    OrderRequest legRequest(bool isTp, double trigger, const std::optional<QVariantMap> &leg,
                            const QString &clientAlgoId, const QString &logTag) const;
    std::optional<QVariantMap> findLeg(const QList<QVariantMap> &candidates, bool isTp) const;

    const FuturesOpenOrderEdit &m_edit;
};
