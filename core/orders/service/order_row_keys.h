#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The texts derived from an order row by which the order service finds a row
// again: its identity key within one account's list, its order-group key, and
// the keys of the sound cues and stale-row windows.
class OrderRowKeys {
public:
    OrderRowKeys() = delete;

    // "platform" trimmed and upper-cased.
    static QString platformOf(const QVariantMap &row);

    // The key linking the legs of one order group (main, take-profit,
    // stop-loss, list members); "" for a row without a group.
    static QString groupKey(const QVariantMap &row);

    // "SYMBOL|id" from the first non-empty of "orderId", "clientOrderId",
    // "algoId", "clientAlgoId"; a row without ids but with a group, of an
    // exchange whose policy keys orders by group, gives "SYMBOL|group:<key>";
    // otherwise the bare upper-cased symbol.
    static QString identityKey(const QVariantMap &row);

    // "symbol", else "rawSymbol", else "instId", as a plain pair.
    static QString orderSymbol(const QVariantMap &row);

    // "SYMBOL|SIDE|MODE" of a position; "" without a symbol.
    static QString positionAudioKey(const QVariantMap &position);
    // "account::positionKey::TP|SL"; "" when either part is empty.
    static QString pendingPositionTpSlCueKey(const QString &accountKey, bool takeProfit, const QVariantMap &position);

    // "account::PLATFORM::SYMBOL::ids::SIDE::TYPE"; a grouped row of an
    // exchange keying orders by group: "account::PLATFORM::SYMBOL::gk::group::SIDE::TYPE".
    static QString openOrderAudioKey(const QString &accountKey, const QVariantMap &order);
    static QString pendingOrderTpSlCueKey(const QString &accountKey, bool takeProfit, const QVariantMap &order);

    // One key per id the open order carries (plus its group where the
    // exchange keys orders by group), by which
    // recently cancelled or removed orders are recognised; empty when the
    // account key, symbol or platform is missing.
    static QStringList openOrderLifecycleKeys(const QString &accountKey, const QVariantMap &order);
};
