#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Fills the gaps of spot fills (type, label, side, price, quantity, quote
// amount) from the order rows of the same orders, matched by symbol and id.
class SpotTradeEnrichment {
public:
    SpotTradeEnrichment() = delete;

    using Lookup = QHash<QString, QVariantMap>;

    // Fills enriched from the history and open-order rows; the same list when
    // there are no fills or no order rows with a symbol.
    static QList<QVariantMap> enrich(const QList<QVariantMap> &historyOrders, const QList<QVariantMap> &fills,
                                     const QList<QVariantMap> &openOrders);

    // Lookup key -> order row; open orders come after history, so they win.
    static Lookup buildLookup(const QList<QVariantMap> &historyOrders, const QList<QVariantMap> &openOrders);
    static std::optional<QVariantMap> match(const Lookup &lookup, const QVariantMap &fill);

    // "BTC/USDT" and "btc-usdt" both give "BTCUSDT".
    static QString lookupSymbol(const QVariantMap &row);
    // "SYMBOL|id" for each of the row's ids; none without a symbol.
    static QStringList lookupKeys(const QVariantMap &row);

    // The display label of an upper-cased spot order type.
    static QString typeLabelByType(const QString &upperType);
};
