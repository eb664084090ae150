#include "ui/pages/home/widgets/market_price_rules.h"

#include "core/format/general_utils.h"
#include "core/format/number_format_utils.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace MarketPriceRules {

namespace {

constexpr qsizetype kMaxCategories = 8;

QString pairCompareText(const SymbolModel &model)
{
    return model.prefix + model.suffix;
}

double numberOf(const SymbolModel &model, SortField field)
{
    switch (field) {
    case SortField::price:
        return model.latestPrice.value_or(0);
    case SortField::change:
        return model.priceChangePercent.value_or(0);
    case SortField::volume:
        return model.quoteVolume.value_or(0);
    case SortField::pair:
        break;
    }
    return 0;
}

bool matchesKeyword(const SymbolModel &row, const QString &keyword)
{
    return row.symbol.toUpper().contains(keyword) || row.prefix.toUpper().contains(keyword)
           || row.suffix.toUpper().contains(keyword);
}

} // namespace

SortState SortState::toggled(SortField next) const
{
    if (next != field)
        return {next, SortOrder::asc};
    switch (order) {
    case SortOrder::none:
        return {field, SortOrder::asc};
    case SortOrder::asc:
        return {field, SortOrder::desc};
    case SortOrder::desc:
        break;
    }
    return {field, SortOrder::none};
}

SortState SortState::toggledFromMenu(SortField next) const
{
    if (next == field && order != SortOrder::none)
        return {field, order == SortOrder::asc ? SortOrder::desc : SortOrder::asc};
    return {next, SortOrder::asc};
}

QStringList navList(const QStringList &symbolNavList)
{
    QStringList list = symbolNavList.mid(0, kMaxCategories);
    if (!list.contains(kWatchlist))
        list.prepend(kWatchlist);
    return list;
}

QList<SymbolModel> dataList(const QList<SymbolModel> &market, const Filter &filter, const SortState &sort)
{
    const QString keyword = filter.keyword.trimmed().toUpper();
    const QStringList &categories = filter.categories;
    QList<SymbolModel> rows;
    if (keyword.isEmpty() && (categories.isEmpty() || categories == QStringList{kWatchlist})) {
        rows = market;
    } else if (!keyword.isEmpty()) {
        for (const SymbolModel &row : market)
            if (matchesKeyword(row, keyword))
                rows.append(row);
    } else {
        const QString category = categories.at(
            std::clamp(filter.activeIndex, 0, static_cast<int>(categories.size()) - 1));
        if (category == kWatchlist) {
            for (const SymbolModel &row : market)
                if (filter.favorites.contains(resolveSymbolKey(row)))
                    rows.append(row);
        } else if (filter.futures) {
            const QString mode = QString(category).remove(QStringLiteral("-M"));
            for (const SymbolModel &row : market)
                if (row.mode.value_or(QString()) == mode)
                    rows.append(row);
        } else {
            for (const SymbolModel &row : market)
                if (row.suffix == category)
                    rows.append(row);
        }
    }
    sortData(rows, sort, filter.futures);
    return rows;
}

void sortData(QList<SymbolModel> &rows, const SortState &sort, bool futures)
{
    if (sort.order == SortOrder::none)
        return;
    const bool perpetualFirst = futures && sort.field == SortField::price;
    auto compare = [&sort](const SymbolModel &a, const SymbolModel &b) -> int {
        if (sort.field == SortField::pair)
            return pairCompareText(a).compare(pairCompareText(b));
        const double left = numberOf(a, sort.field);
        const double right = numberOf(b, sort.field);
        return left < right ? -1 : (left > right ? 1 : 0);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const SymbolModel &a, const SymbolModel &b) {
        if (perpetualFirst) {
            const bool perpetualA = isPerpetualSymbol(a);
            const bool perpetualB = isPerpetualSymbol(b);
            if (perpetualA != perpetualB)
                return perpetualA;
        }
        const int order = compare(a, b);
        return sort.order == SortOrder::asc ? order < 0 : order > 0;
    });
}

bool isPerpetualSymbol(const SymbolModel &model)
{
    if (model.symbol.isEmpty())
        return false;
    const qsizetype underscore = model.symbol.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0)
        return true;
    return model.symbol.mid(underscore + 1).toUpper() == u"PERP";
}

QString resolveSymbolKey(const SymbolModel &model)
{
    const QString symbol = model.symbol.trimmed();
    if (!symbol.isEmpty())
        return symbol.toUpper();
    return (model.prefix.trimmed() + model.suffix.trimmed()).toUpper();
}

QString formatLatestPrice(double price)
{
    const double magnitude = std::abs(price);
    int decimals = 8; // exponent notation: tiny or huge numbers
    if (price == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        const QString shortest = QString::number(price, 'f', QLocale::FloatingPointShortest);
        const qsizetype point = shortest.lastIndexOf(QLatin1Char('.'));
        decimals = point < 0 ? 0 : static_cast<int>(shortest.size() - point - 1);
    }
    // The formatter takes at most 20 decimals.
    decimals = std::clamp(decimals, 2, 20);
    FormatThousandsOptions options;
    options.trimTrailingZeros = false;
    options.useGrouping = false;
    return NumberFormatUtils::formatThousands(price, decimals, options);
}

QString buildPairText(const SymbolModel &model)
{
    const QString prefix = model.prefix.trimmed().toUpper();
    const QString suffix = model.suffix.trimmed().toUpper();
    if (!prefix.isEmpty() || !suffix.isEmpty())
        return prefix + suffix;
    const QString pair = GeneralUtils::normalizeSymbolPair(model.symbol.trimmed().toUpper());
    return pair.isEmpty() ? QStringLiteral("--") : pair;
}

bool hasData(const SymbolModel &model)
{
    return model.latestPrice.has_value() && model.priceChangePercent.has_value();
}

bool isRising(const SymbolModel &model)
{
    return model.priceChangePercent.value_or(0) >= 0;
}

QString priceText(const SymbolModel &model)
{
    return hasData(model) ? formatLatestPrice(*model.latestPrice) : QStringLiteral("--");
}

QString changeText(const SymbolModel &model)
{
    if (!hasData(model))
        return QStringLiteral("--");
    return (isRising(model) ? QStringLiteral("+") : QString()) + GeneralUtils::formatNumber(*model.priceChangePercent)
           + QStringLiteral("%");
}

} // namespace MarketPriceRules
