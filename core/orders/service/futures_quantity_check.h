#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the order service needs of the trading rules' futures quantity check:
// the result shape, the validator it calls (installed by the trading layer;
// without one every quantity passes) and the test for exchange messages that
// report a quantity problem.

enum class FuturesQuantityValidationErrorKind {
    quantityPrecisionInvalid,
    quantityBelowMinBase,
    contractSizeUnavailable,
    cannotFormValidContracts,
    lessThanOneContractApprox,
    okxMinContract,
};

QString enumName(FuturesQuantityValidationErrorKind kind);

struct FuturesQuantityValidationResult {
    std::optional<FuturesQuantityValidationErrorKind> errorKind; // none: valid
    std::optional<double> minBaseQuantity;                       // quantityBelowMinBase
    std::optional<double> approxContracts;                       // lessThanOneContractApprox
    std::optional<double> minContracts;                          // okxMinContract
    std::optional<double> minContractBase;                       // okxMinContract
    QString asset;                                               // okxMinContract
};

struct FuturesQuantityCheckInput {
    OrderTypeKind orderType = OrderTypeKind::market;
    QString platform;
    QString baseAsset;
    OrderQuantityUnit quantityUnit = OrderQuantityUnit::base;
    QString quoteAsset;
    QVariantMap symbolMeta;
    double quantity = 0.0;
    double referencePrice = 0.0;
};

using FuturesQuantityValidator = std::function<FuturesQuantityValidationResult(const FuturesQuantityCheckInput &)>;

// True when an exchange's message reads like a quantity or size error
// ("sz error", "quantity precision", ...); false for an empty text.
bool looksLikeFuturesQuantityInvalidMessage(const QString &message);
