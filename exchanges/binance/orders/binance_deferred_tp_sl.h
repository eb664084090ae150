#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/service/order_policy.h"
#include "framework/reactive.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class OrderService;

// Binance futures entries whose take-profit/stop-loss wait for the entry to
// fill: the pending groups of one order service (made on first use, gone with
// it), their display on the entry's open-order row, the legs sent when the
// position grows, the drop rules, and their storage so they survive a restart.
class BinanceDeferredTpSl {
public:
    // One entry's take-profit/stop-loss, waiting for the entry to fill.
    struct Group {
        QString accountKey;
        QString symbol;
        OrderSide entrySide = OrderSide::buy;
        QString groupId;
        QString mainOrderId;
        QString mainClientOrderId;
        QString mainAlgoId;
        QString mainClientAlgoId;
        double takeProfitPrice = 0.0;
        double stopLossPrice = 0.0;
        QString triggerPriceType;
        QString mode;
        qint64 createdAtMs = 0;
        bool submitted = false;

        bool matchesMainOrder(const QString &algoId, const QString &clientAlgoId, const QString &clientOrderId,
                              const QString &orderId) const;
        QVariantMap toMap() const;
        static std::optional<Group> fromMap(const QVariantMap &map);
    };
    // Where pending groups survive a restart (the database's "key_values";
    // none keeps them in memory only).
    class Store {
    public:
        virtual ~Store() = default;
        virtual QCoro::Task<QList<QVariantMap>> load() = 0;
        virtual void save(QList<QVariantMap> groups) = 0;
    };

    explicit BinanceDeferredTpSl(OrderService &service);
    ~BinanceDeferredTpSl();

    // The service's groups, made on first use; `find` makes none.
    static BinanceDeferredTpSl &of(OrderService &service);
    static const BinanceDeferredTpSl *find(const OrderService &service);

    void setStore(std::shared_ptr<Store> store) { m_store = std::move(store); }
    // Reads the stored groups (dropping those older than 24 h) into memory.
    QCoro::Task<> restore();
    void registerGroup(DeferredTpSlRegistration registration);
    void drop(const QString &accountKey, const QString &groupId, const QString &mainClientAlgoId);
    QList<Group> groups(const QString &accountKey) const { return m_groupsByAccount.value(accountKey); }

    // A trade-line drag of a pending group's take-profit or stop-loss (the
    // entry has not filled yet): sets the price in place and stores the
    // groups; false when the account has no group of that id.
    bool updatePrice(const QString &accountKey, const QString &groupId, bool takeProfit, double price);

    // ---- Display on the entry's open-order row ----
    static bool matchesMainOrder(const QVariantMap &row, const Group &group);
    QList<QVariantMap> decorateOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows) const;
    bool patchIntoCurrentOpenOrders(const QString &accountKey);

    // ---- User-stream hooks ----
    // A position the stream changed (previous row none for a new one): a
    // grown position sends its group's legs.
    void onPositionDelta(const QString &accountKey, const QVariantMap &row, const std::optional<QVariantMap> &previous);
    // An algo-order event of the entry: its ids are learnt, an ended one drops the group.
    void onAlgoUpdate(const QString &accountKey, const QVariantMap &algo);
    // A plain entry order seen cancelled, expired or rejected drops its group.
    void onOrderUpdate(const QString &accountKey, const QVariantMap &order);

private:
    void cleanupExpired(const QString &accountKey);
    void removeGroups(const QString &accountKey, const std::function<bool(const Group &)> &match);
    void persist();
    QCoro::Task<> submitLegs(QVariantMap position, Group group);
    void ensureOrderWatch();

    OrderService &m_service;
    std::unique_ptr<Subscription> m_orderWatch;
    QHash<QString, QList<Group>> m_groupsByAccount;
    std::shared_ptr<Store> m_store;
};
