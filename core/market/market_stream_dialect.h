#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// What differs per exchange in how the market streams are kept, beyond its
// service's request builders. Each exchange installs its own when it
// registers; a platform without one gets the defaults.
class MarketStreamDialect {
public:
    virtual ~MarketStreamDialect() = default;

    // The data source when none is set.
    virtual bool isDefaultDataSource() const { return false; }
    // Further spellings under which the symbol catalog holds the platform's
    // rows, besides the upper-cased name and the name as given.
    virtual QStringList catalogSpellings() const { return {}; }
    // Whether its spot candles (REST history and the candle socket) stand in
    // for a data source that lacks them.
    virtual bool standsInForSpotCandles() const { return false; }
    // Whether, as the data source, its own spot candle socket is used even
    // where its subscribe request is not of the shapes the stand-in probe knows.
    virtual bool keepsOwnSpotCandleSocket() const { return false; }
    // Whether, as the futures data source, futures prices and candles are
    // also read over REST while the sockets are silent.
    virtual bool pollsFuturesOverRestWhenSilent() const { return false; }
    // Whether the open candle moves with the trades between candle frames.
    virtual bool buildsCandlesFromTrades() const { return false; }
    // Whether a candle stream's trades are subscribed with it.
    virtual bool subscribesTradesWithCandles() const { return true; }
    // One request (un)subscribing a candle stream and its trades: by default
    // the "params" lists of both under the candle's "method" (else the trade's,
    // else "SUBSCRIBE") with the request id.
    virtual QVariantMap candleWithTrades(bool subscribe, const QVariantMap &candle, const QVariantMap &trade,
                                         const QString &requestId) const;
};

class MarketStreamDialects {
public:
    // Process-wide, by the platform's name; a second install replaces the
    // first in its place. Installed at start-up on the thread that runs the
    // market streams.
    static void install(const QString &platform, std::shared_ptr<const MarketStreamDialect> dialect);
    // The dialect of a platform, its name in any letter case and with blanks
    // around it; the defaults for one that installed none.
    static const MarketStreamDialect &of(QStringView platform);
    // The platforms that installed one, in the order installed.
    static QStringList platforms();
    // The first installed platform whose dialect answers `test`; "" for none.
    template <class Test>
    static QString firstWhere(Test &&test)
    {
        for (const QString &platform : platforms())
            if (test(of(platform)))
                return platform;
        return {};
    }
};
