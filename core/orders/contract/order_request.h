#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// One order to place, as the caller describes it. A value type: changes are
// made on copies (copyWith).
class OrderRequest {
public:
    struct Fields {
        QString platform; // exchange display name; compared trimmed and upper-cased
        QString symbol;
        OrderMarketType marketType = OrderMarketType::spot;
        OrderSide side = OrderSide::buy;
        OrderTypeKind type = OrderTypeKind::market;
        double quantity = 0.0; // may be NaN after a failed unit conversion
        OrderQuantityUnit quantityUnit = OrderQuantityUnit::base;
        std::optional<double> referencePrice; // converts quote amounts, validates futures sizes
        std::optional<double> price;          // limit price
        std::optional<double> triggerPrice;
        std::optional<QString> timeInForce;
        std::optional<bool> reduceOnly;
        std::optional<QString> clientOrderId;
        std::optional<QString> mode; // futures market mode of the symbol catalog
        QVariantMap extra;           // free-form options of the order service and adapters
    };

    // Replacements for copyWith: an unset member keeps the old value, so an
    // optional field can never be cleared this way.
    struct Changes {
        std::optional<QString> platform;
        std::optional<QString> symbol;
        std::optional<OrderTypeKind> type;
        std::optional<double> quantity;
        std::optional<OrderQuantityUnit> quantityUnit;
        std::optional<double> referencePrice;
        std::optional<double> price;
        std::optional<double> triggerPrice;
        std::optional<QString> clientOrderId;
        std::optional<QString> mode;
        std::optional<QVariantMap> extra;
    };

    explicit OrderRequest(Fields fields) : m(std::move(fields)) {}

    // A market order fired at `triggerPrice` (a take-profit or stop-loss leg),
    // sized in base units; a reference price above 0 tells the adapters which
    // way the trigger points.
    static Fields marketTrigger(QString platform, QString symbol, OrderMarketType marketType, OrderSide side,
                                double quantity, double triggerPrice, double referencePrice)
    {
        Fields fields;
        fields.platform = std::move(platform);
        fields.symbol = std::move(symbol);
        fields.marketType = marketType;
        fields.side = side;
        fields.type = OrderTypeKind::marketStopLoss;
        fields.quantity = quantity;
        fields.quantityUnit = OrderQuantityUnit::base;
        if (referencePrice > 0)
            fields.referencePrice = referencePrice;
        fields.triggerPrice = triggerPrice;
        return fields;
    }

    const QString &platform() const { return m.platform; }
    const QString &symbol() const { return m.symbol; }
    OrderMarketType marketType() const { return m.marketType; }
    OrderSide side() const { return m.side; }
    OrderTypeKind type() const { return m.type; }
    double quantity() const { return m.quantity; }
    OrderQuantityUnit quantityUnit() const { return m.quantityUnit; }
    const std::optional<double> &referencePrice() const { return m.referencePrice; }
    const std::optional<double> &price() const { return m.price; }
    const std::optional<double> &triggerPrice() const { return m.triggerPrice; }
    const std::optional<QString> &timeInForce() const { return m.timeInForce; }
    const std::optional<bool> &reduceOnly() const { return m.reduceOnly; }
    const std::optional<QString> &clientOrderId() const { return m.clientOrderId; }
    const std::optional<QString> &mode() const { return m.mode; }
    const QVariantMap &extra() const { return m.extra; }
    const Fields &fields() const { return m; }

    // Only the value true counts; none and false mean the same.
    bool isReduceOnly() const { return m.reduceOnly.value_or(false); }
    bool isFutures() const { return m.marketType == OrderMarketType::futures; }
    // The platform trimmed and upper-cased (the key rows are compared by).
    QString platformKey() const { return m.platform.trimmed().toUpper(); }

    OrderRequest copyWith(const Changes &changes) const;

private:
    Fields m;
};
