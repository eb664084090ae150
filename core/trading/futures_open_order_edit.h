#pragma once

#include "core/orders/contract/order_request.h"
#include "core/trading/futures_open_order_modify_use_case.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The working values of one futures open-order edit, read once from the
// order's row, and the steps on the Binance take-profit/stop-loss legs of
// its group that the edit's paths share.
struct FuturesOpenOrderEdit {
    FuturesOpenOrderModifyIntent intent;
    QVariantMap source; // the live order behind the edited row

    QString accountKey;
    QString symbol;
    QString platformText; // trimmed, as written
    QString platform;     // upper-cased
    QString orderType;
    QString side;
    QString positionSide;
    QString timeInForce;
    QString mode;
    QString planType;
    QString tradeSide;
    bool reduceOnly = false;
    double currentPrice = 0;
    double currentTp = 0;
    double currentSl = 0;
    double triggerPrice = 0;
    double quantity = 0;

    bool triggerOrder = false;
    double targetPrice = 0;
    double targetTp = 0;
    double targetSl = 0;
    bool priceChanged = false;
    bool tpChanged = false;
    bool slChanged = false;
    bool hasTp = false;
    bool hasSl = false;
    bool binance = false;
    bool bitget = false;
    bool bybit = false;
    bool htx = false;
    bool okx = false;
    OrderTypeKind kind = OrderTypeKind::limit;
    bool stopKind = false;
    bool limitKind = false;
    double referencePrice = 0;
    QString groupId;
    bool deferTpSl = false; // a Binance entry's legs wait in the order service until it fills
    QString algoType;

    // Reads the row and the edit's targets (everything up to the change test).
    static FuturesOpenOrderEdit read(const FuturesOpenOrderModifyIntent &intent, const HomeDataListPendingRows &list);
    bool changesNothing() const { return !priceChanged && !tpChanged && !slChanged; }
    // The values that depend on the exchange rules (after the gates).
    void resolveOrderShape();
    QString validationError() const;
    void resolveGroup();
    OrderRequest rebuiltMainOrder() const;

    // ---- Binance legs ----
    // The existing leg among the source row's grouped orders (else the row itself).
    std::optional<QVariantMap> resolveLegOrderForRebuild(bool isTp) const;
    // The same over the edited row's grouped orders, then the account's live orders.
    std::optional<QVariantMap> resolveLegOrderForEdit(bool isTp) const;
    // The leg's own "lm_otsl_…" id when it has one, else the group id and suffix.
    QString resolveLegClientAlgoId(bool isTp, const std::optional<QVariantMap> &leg) const;
    // Raises when the leg would trigger at once.
    OrderRequest buildProtectiveOrder(bool isTp, double trigger) const;
    QCoro::Task<> submitLegOrderIfNeeded(bool isTp, bool shouldCreate, double trigger, std::optional<QVariantMap> leg,
                                         QString clientAlgoId) const;
    QCoro::Task<> cancelLegOrderIfNeeded(bool isTp, bool shouldCancel, QString keySide) const;
    void registerDeferredTpSl(const std::optional<QVariantMap> &raw,
                              const std::optional<QVariantMap> &fallbackOrder) const;
    // The first top-level key of the reply with a non-blank text; else the fallback.
    static QString extractResultField(const std::optional<QVariantMap> &raw, const QStringList &keys,
                                      const QString &fallback = {});

private:
    OrderRequest legRequest(bool isTp, double trigger, const std::optional<QVariantMap> &leg,
                            const QString &clientAlgoId, const QString &logTag) const;
    std::optional<QVariantMap> findLeg(const QList<QVariantMap> &candidates, bool isTp) const;
};
