#pragma once

#include "core/market/symbol_model.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class TextController;

enum class MarketTradeViewMode { grid, list };
enum class MarketTradeSortField { pair, price, change, high, low, volume, quoteVolume };
enum class MarketTradeSortOrder { none, asc, desc };

// The market-trade tab: categories, symbols and watchlist of the current
// market mode, the chosen category, keyword, view and sort, and the text of
// every cell its table and cards show. Created lazily when the tab is first
// built and kept for the main window's life.
class MarketTradeController : public Service, public Locatable<MarketTradeController> {
public:
    MarketTradeController();
    ~MarketTradeController() override;

    // Reloads whenever the market mode or the market-data exchange changes.
    void onInit() override;
    void onReady() override;
    void onClose() override;

    TextController &searchController() const { return *m_searchController; }
    Rx<QString> searchKeyword;
    Rx<int> activeNavIndex{0};
    Rx<MarketTradeViewMode> viewMode{MarketTradeViewMode::grid};
    Rx<std::optional<MarketTradeSortField>> sortField;
    Rx<MarketTradeSortOrder> sortOrder{MarketTradeSortOrder::none};
    Rx<bool> isLoading{false};
    Rx<QSet<QString>> favoriteSymbols;

    // Categories, market list and watchlist again; the chosen category goes
    // back to the first real one. Only the newest of overlapping loads
    // clears isLoading; a failure still clears it and then reaches the caller.
    QCoro::Task<> loadMarketQuoteData();

    // "watchlist_label" and then the exchange's categories.
    QStringList symbolNavTabs() const;
    int defaultSymbolNavIndex() const;
    void setActiveNavIndex(int index);
    void setViewMode(MarketTradeViewMode mode) { viewMode.set(mode); }

    // The rows of the chosen category, or of the keyword across all of them,
    // by turnover and then price, highest first.
    QList<SymbolModel> visibleMarketData() const;
    // The same rows in the user's order.
    QList<SymbolModel> sortedVisibleMarketData() const;

    // Column titles: none -> ascending -> descending -> none on one field.
    void toggleSort(MarketTradeSortField field);
    // Menus and commands: flips the direction of the active field, else sorts
    // ascending by the field.
    void toggleSortFromContextMenu(MarketTradeSortField field);
    bool isSortFieldActive(MarketTradeSortField field) const;
    // "↑" or "↓" for the active field.
    std::optional<QString> sortShortcutText(MarketTradeSortField field) const;

    // Adds the row to, or removes it from, the watchlist of the current mode.
    QCoro::Task<> toggleFavorite(SymbolModel model);
    bool isFavorite(const SymbolModel &model) const;

    // The trimmed, upper-cased symbol, else prefix + suffix: how the
    // watchlist and the market commands name a symbol.
    static QString resolveSymbolKey(const SymbolModel &model);
    static QString buildSymbolPair(const SymbolModel &model);
    // USDT-M, "usdt" and "USDT margined" all give USDT.
    static QString modeLookupKey(const QString &text);

    static QString buildPriceText(const SymbolModel &model);
    static QString buildChangeText(const SymbolModel &model);
    static QString buildChangeAmountText(const SymbolModel &model);
    static QString buildChangeAmountPercentText(const SymbolModel &model);
    static QString buildHighPriceText(const SymbolModel &model);
    static QString buildLowPriceText(const SymbolModel &model);
    static QString buildVolumeText(const SymbolModel &model);
    static QString buildQuoteVolumeText(const SymbolModel &model);
    // Fixed decimals, then trailing zeros and a bare point dropped.
    static QString formatNumber(double value, int fractionDigits = 6);

    // Sorts a copy of `rows` by a field and direction (none keeps the order).
    static QList<SymbolModel> sortListData(QList<SymbolModel> rows, std::optional<MarketTradeSortField> field,
                                           MarketTradeSortOrder order);

private:
    QCoro::Task<> loadFavoriteSymbols();
    static std::optional<double> changeAmount(const SymbolModel &model);

    std::unique_ptr<TextController> m_searchController;
    int m_loadGeneration = 0;
    int m_favoriteWrites = 0; // watchlist toggles finished so far
    Subscription m_marketModeWorker;
    Subscription m_dataSourceWorker;
    // Expires with the controller so that a load finishing later leaves it alone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
