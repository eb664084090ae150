#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

// The market list (StreamService) as the settings reach it: the symbol
// catalog's syncs reload it, the navigation list falls back on its quote
// assets, the market-mode switch refreshes it. Registered in the service
// locator under this type at start-up; without it those steps skip the list.
class MarketSymbolList {
public:
    virtual ~MarketSymbolList() = default;
    // Reloads the list from the catalog rows of the active exchange and mode.
    virtual QCoro::Task<> getSymbolListData() = 0;
    // Merges the data-source exchange's REST tickers.
    virtual QCoro::Task<bool> getSymbolList() = 0;
    // The quote assets of the listed rows, trimmed and upper-cased; blank
    // ones left out.
    virtual QSet<QString> listedQuoteAssets() const = 0;
};
