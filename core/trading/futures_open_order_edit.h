#pragma once

#include "core/orders/contract/order_request.h"
#include "core/trading/futures_open_order_modify_use_case.h"
#include "core/trading/tp_sl_editor.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// The working values of one futures open-order edit, read once from the
// order's row, and its exchange's editor (TpSlEditor), which takes the steps
// that differ per exchange.
struct FuturesOpenOrderEdit {
    FuturesOpenOrderModifyIntent intent;
    QVariantMap source; // the live order behind the edited row
    std::shared_ptr<TpSlEditor> editor;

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
    OrderTypeKind kind = OrderTypeKind::limit;
    bool stopKind = false;
    bool limitKind = false;
    double referencePrice = 0;
    QString groupId;
    QString algoType;

    // Reads the row and the edit's targets (everything up to the change test).
    static FuturesOpenOrderEdit read(const FuturesOpenOrderModifyIntent &intent, const HomeDataListPendingRows &list);
    bool changesNothing() const { return !priceChanged && !tpChanged && !slChanged; }
    // The values that depend on the exchange rules (after the gates).
    void resolveOrderShape();
    QString validationError() const;
    void resolveGroup();
    OrderRequest rebuiltMainOrder() const;
};
