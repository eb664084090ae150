#pragma once

#include "core/market/symbol_model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What the home quotes panel shows, without widgets: its categories, the
// rows of a category or keyword, its sort and the texts of a row.
namespace MarketPriceRules {

enum class SortField { pair, price, change, volume };
enum class SortOrder { none, asc, desc };

struct SortState {
    SortField field = SortField::price;
    SortOrder order = SortOrder::desc;

    bool operator==(const SortState &) const = default;
    // Column titles: none -> ascending -> descending -> none on the current
    // field; another field starts ascending.
    SortState toggled(SortField next) const;
    // Menus and commands: flips the direction of the sorted field, else
    // sorts ascending by the field.
    SortState toggledFromMenu(SortField next) const;
    bool isActive(SortField candidate) const { return field == candidate && order != SortOrder::none; }
};

inline const QString kWatchlist = QStringLiteral("watchlist_label");

// The watchlist and at most eight of the exchange's categories.
QStringList navList(const QStringList &symbolNavList);

struct Filter {
    QString keyword;
    QStringList categories;
    int activeIndex = 1;
    QSet<QString> favorites;
    bool futures = false;
};

// The rows of the market list to show, in the market list's order, sorted.
QList<SymbolModel> dataList(const QList<SymbolModel> &market, const Filter &filter, const SortState &sort);
void sortData(QList<SymbolModel> &rows, const SortState &sort, bool futures);

// A symbol without "_" is perpetual; one with "_" only when it ends in "_PERP".
bool isPerpetualSymbol(const SymbolModel &model);
// The trimmed symbol, else prefix + suffix, upper-cased.
QString resolveSymbolKey(const SymbolModel &model);

// The shortest decimals that read back as the price, at least two, no
// grouping: 100 -> "100.00", 1e-7 -> "0.00000010".
QString formatLatestPrice(double price);
QString buildPairText(const SymbolModel &model);
bool hasData(const SymbolModel &model);
bool isRising(const SymbolModel &model);
QString priceText(const SymbolModel &model);
QString changeText(const SymbolModel &model);

} // namespace MarketPriceRules
