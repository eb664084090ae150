#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// The prices futures positions are marked at: the last candle close of each
// symbol (the candle feed's, else the last one handed in) and the candle
// subscriptions asked for the positions' symbols, each symbol once and held
// while the symbol has a position that no other candle stream prices.
class PositionPricing {
public:
    // Remembers a close of `symbol` (any letter case).
    void rememberClose(const QString &symbol, double price);
    // The candle feed's last close of the symbol, else the last remembered.
    std::optional<double> lastClose(const QString &symbol) const;
    // Asks the candle feed for the symbol's candles once, and lets go of them
    // while another holder streams the symbol; symbols that are not plain
    // letters and digits, and exchanges that price their positions
    // themselves, are not asked for.
    void ensureSubscribed(const QString &platform, const QString &symbol);
    // Lets go of the subscriptions of symbols no longer among `positions`
    // (position rows), so a closed position leaves no stream behind.
    void releaseClosed(const QList<QVariantMap> &positions);
    // The candle feed forgot every subscription: none is held any more, and
    // none is given back for them.
    void forgetSubscriptions() { m_subscribed.clear(); }
    // Marks a position at `price`: current price, unrealised PnL, notional
    // and PnL ratio (of the margin, else of the entry value).
    static void applyPrice(QVariantMap &row, double price);
    // Whether the rows of `platform` take the candle stream's price.
    static bool pricesFromCandles(const QString &platform);

    const QHash<QString, double> &closes() const { return m_closes; }
    const QSet<QString> &subscribedSymbols() const { return m_subscribed; }

private:
    QHash<QString, double> m_closes;
    QSet<QString> m_subscribed;
};
