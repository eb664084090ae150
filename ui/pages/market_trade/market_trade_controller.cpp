#include "ui/pages/market_trade/market_trade_controller.h"

#include "core/format/general_utils.h"
#include "core/format/number_format_utils.h"
#include "core/market/stream_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/home/widgets/market_price_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kWatchlist = QStringLiteral("watchlist_label");
const QString kMissing = QStringLiteral("--");

bool isFuturesMode()
{
    return ConfigService::to().marketMode().trimmed() == u"Futures";
}

bool matchesKeyword(const SymbolModel &row, const QString &keyword)
{
    return row.symbol.toUpper().contains(keyword) || row.prefix.toUpper().contains(keyword)
           || row.suffix.toUpper().contains(keyword);
}

// Turnover first, then price, both highest first; rows tied on both keep
// the market list's order.
void sortByDefaultOrder(QList<SymbolModel> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const SymbolModel &a, const SymbolModel &b) {
        const double turnoverA = a.quoteVolume.value_or(0);
        const double turnoverB = b.quoteVolume.value_or(0);
        if (turnoverA != turnoverB)
            return turnoverA > turnoverB;
        return a.latestPrice.value_or(0) > b.latestPrice.value_or(0);
    });
}

std::optional<double> numberOf(const SymbolModel &row, MarketTradeSortField field)
{
    switch (field) {
    case MarketTradeSortField::price:
        return row.latestPrice;
    case MarketTradeSortField::change:
        return row.priceChangePercent;
    case MarketTradeSortField::high:
        return row.highPrice;
    case MarketTradeSortField::low:
        return row.lowPrice;
    case MarketTradeSortField::volume:
        return row.volume;
    case MarketTradeSortField::quoteVolume:
        return row.quoteVolume;
    case MarketTradeSortField::pair:
        break;
    }
    return std::nullopt;
}

QString optionalNumberText(const std::optional<double> &value)
{
    return value ? MarketTradeController::formatNumber(*value) : kMissing;
}

QString compactOrMissing(const std::optional<double> &value)
{
    const double number = value.value_or(0);
    return number > 0 ? NumberFormatUtils::formatCompact(number) : kMissing;
}

} // namespace

MarketTradeController::MarketTradeController() : m_searchController(std::make_unique<TextController>()) {}

MarketTradeController::~MarketTradeController() = default;

void MarketTradeController::onInit()
{
    ConfigService &config = ConfigService::to();
    m_marketModeWorker = config.marketMode.listen([this](const QString &) { runDetached(loadMarketQuoteData()); });
    m_dataSourceWorker = config.defaultDataSource.listen(
        [this](const QString &) { runDetached(loadMarketQuoteData()); });
}

void MarketTradeController::onReady()
{
    runDetached(loadMarketQuoteData());
}

void MarketTradeController::onClose()
{
    m_marketModeWorker.cancel();
    m_dataSourceWorker.cancel();
    m_searchController.reset(new TextController);
}

QCoro::Task<> MarketTradeController::loadMarketQuoteData()
{
    const std::weak_ptr<int> alive = m_alive;
    const int generation = ++m_loadGeneration;
    isLoading.set(true);
    std::exception_ptr failure;
    try {
        auto navList = ConfigService::getSymbolNavList();
        co_await std::move(navList);
        if (alive.expired())
            co_return;
        StreamService &stream = StreamService::to();
        auto listData = stream.getSymbolListData();
        co_await std::move(listData);
        if (alive.expired())
            co_return;
        auto favorites = loadFavoriteSymbols();
        co_await std::move(favorites);
        if (alive.expired())
            co_return;
        activeNavIndex.set(defaultSymbolNavIndex());
        const QList<SymbolModel> &rows = stream.symbolList();
        const bool anyPrice = std::any_of(rows.begin(), rows.end(),
                                          [](const SymbolModel &row) { return row.latestPrice.has_value(); });
        if (!rows.isEmpty() && !anyPrice)
            runDetached(stream.getSymbolList());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.expired() && generation == m_loadGeneration)
        isLoading.set(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> MarketTradeController::loadFavoriteSymbols()
{
    const std::weak_ptr<int> alive = m_alive;
    const QString mode = ConfigService::to().marketMode().trimmed();
    QSet<QString> next;
    if (!mode.isEmpty()) {
        // A star toggled while the table was read is not in what was read:
        // read again so the set never drops a row the table holds.
        int writesBefore = 0;
        QStringList symbols;
        do {
            writesBefore = m_favoriteWrites;
            auto read = DatabaseService::to().getFavoriteSymbols(mode);
            symbols = co_await std::move(read);
            if (alive.expired())
                co_return;
        } while (writesBefore != m_favoriteWrites);
        for (const QString &symbol : symbols)
            next.insert(symbol.toUpper());
    }
    favoriteSymbols.mutate([&next](QSet<QString> &set) { set = std::move(next); });
}

QStringList MarketTradeController::symbolNavTabs() const
{
    QStringList tabs{kWatchlist};
    for (const QString &entry : ConfigService::to().symbolNavList()) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            tabs.append(trimmed);
    }
    return tabs;
}

int MarketTradeController::defaultSymbolNavIndex() const
{
    return symbolNavTabs().size() > 1 ? 1 : 0;
}

void MarketTradeController::setActiveNavIndex(int index)
{
    const int count = static_cast<int>(symbolNavTabs().size());
    activeNavIndex.set(count == 0 ? 0 : std::clamp(index, 0, count - 1));
}

QList<SymbolModel> MarketTradeController::visibleMarketData() const
{
    const auto *stream = ServiceLocator::instance().find<StreamService>();
    const QList<SymbolModel> all = stream ? stream->symbolList() : QList<SymbolModel>();
    if (all.isEmpty())
        return {};
    const QStringList tabs = symbolNavTabs();
    const QString tab = tabs.at(std::clamp(activeNavIndex(), 0, static_cast<int>(tabs.size()) - 1));
    const QString keyword = searchKeyword().trimmed().toUpper();

    QList<SymbolModel> rows;
    if (!keyword.isEmpty()) {
        for (const SymbolModel &row : all)
            if (matchesKeyword(row, keyword))
                rows.append(row);
    } else if (tab == kWatchlist) {
        for (const SymbolModel &row : all)
            if (favoriteSymbols().contains(resolveSymbolKey(row)))
                rows.append(row);
    } else if (isFuturesMode()) {
        const QString wanted = modeLookupKey(tab);
        for (const SymbolModel &row : all)
            if (modeLookupKey(row.mode.value_or(QString())) == wanted)
                rows.append(row);
    } else {
        const QString wanted = tab.toUpper();
        for (const SymbolModel &row : all)
            if (row.suffix.trimmed().toUpper() == wanted)
                rows.append(row);
    }
    sortByDefaultOrder(rows);
    return rows;
}

QList<SymbolModel> MarketTradeController::sortedVisibleMarketData() const
{
    return sortListData(visibleMarketData(), sortField(), sortOrder());
}

QList<SymbolModel> MarketTradeController::sortListData(QList<SymbolModel> rows,
                                                       std::optional<MarketTradeSortField> field,
                                                       MarketTradeSortOrder order)
{
    if (!field || order == MarketTradeSortOrder::none)
        return rows;
    const bool ascending = order == MarketTradeSortOrder::asc;
    const MarketTradeSortField key = *field;
    auto compare = [key](const SymbolModel &a, const SymbolModel &b) -> int {
        if (key == MarketTradeSortField::pair)
            return buildSymbolPair(a).toUpper().compare(buildSymbolPair(b).toUpper());
        const double left = numberOf(a, key).value_or(0);
        const double right = numberOf(b, key).value_or(0);
        return left < right ? -1 : (left > right ? 1 : 0);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const SymbolModel &a, const SymbolModel &b) {
        return ascending ? compare(a, b) < 0 : compare(a, b) > 0;
    });
    return rows;
}

void MarketTradeController::toggleSort(MarketTradeSortField field)
{
    if (sortField() != field) {
        sortField.set(field);
        sortOrder.set(MarketTradeSortOrder::asc);
        return;
    }
    switch (sortOrder()) {
    case MarketTradeSortOrder::none:
        sortOrder.set(MarketTradeSortOrder::asc);
        break;
    case MarketTradeSortOrder::asc:
        sortOrder.set(MarketTradeSortOrder::desc);
        break;
    case MarketTradeSortOrder::desc:
        sortOrder.set(MarketTradeSortOrder::none);
        break;
    }
}

void MarketTradeController::toggleSortFromContextMenu(MarketTradeSortField field)
{
    if (sortField() == field && sortOrder() != MarketTradeSortOrder::none) {
        sortOrder.set(sortOrder() == MarketTradeSortOrder::asc ? MarketTradeSortOrder::desc
                                                               : MarketTradeSortOrder::asc);
        return;
    }
    sortField.set(field);
    sortOrder.set(MarketTradeSortOrder::asc);
}

bool MarketTradeController::isSortFieldActive(MarketTradeSortField field) const
{
    return sortField() == field && sortOrder() != MarketTradeSortOrder::none;
}

std::optional<QString> MarketTradeController::sortShortcutText(MarketTradeSortField field) const
{
    if (!isSortFieldActive(field))
        return std::nullopt;
    return sortOrder() == MarketTradeSortOrder::asc ? QStringLiteral("↑") : QStringLiteral("↓");
}

QCoro::Task<> MarketTradeController::toggleFavorite(SymbolModel model)
{
    const std::weak_ptr<int> alive = m_alive;
    const QString key = resolveSymbolKey(model);
    const QString mode = ConfigService::to().marketMode().trimmed();
    if (key.isEmpty() || mode.isEmpty())
        co_return;
    DatabaseService &database = DatabaseService::to();
    const bool remove = favoriteSymbols().contains(key);
    if (remove) {
        auto write = database.removeFavoriteSymbol(mode, key);
        co_await std::move(write);
    } else {
        auto write = database.addFavoriteSymbol(mode, key);
        co_await std::move(write);
    }
    if (alive.expired())
        co_return;
    ++m_favoriteWrites;
    favoriteSymbols.mutate([&](QSet<QString> &set) {
        if (remove)
            set.remove(key);
        else
            set.insert(key);
    });
}

bool MarketTradeController::isFavorite(const SymbolModel &model) const
{
    return favoriteSymbols().contains(resolveSymbolKey(model));
}

QString MarketTradeController::resolveSymbolKey(const SymbolModel &model)
{
    return MarketPriceRules::resolveSymbolKey(model);
}

QString MarketTradeController::buildSymbolPair(const SymbolModel &model)
{
    const QString normalized = GeneralUtils::normalizeSymbolPair(model.symbol.trimmed());
    if (!normalized.isEmpty())
        return normalized;
    return (model.prefix + model.suffix).toUpper();
}

QString MarketTradeController::modeLookupKey(const QString &text)
{
    static const QRegularExpression kNotAlphanumeric(QStringLiteral("[^A-Z0-9]"));
    QString key = text.trimmed().toUpper();
    if (key.isEmpty())
        return key;
    key.remove(kNotAlphanumeric);
    for (const char *family : {"USDT", "USDC", "COIN"})
        if (key.contains(QLatin1String(family)))
            return QString::fromLatin1(family);
    return key;
}

QString MarketTradeController::formatNumber(double value, int fractionDigits)
{
    QString text = QString::number(value, 'f', std::clamp(fractionDigits, 0, 20));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative value rounds to zero: no sign on a zero.
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

QString MarketTradeController::buildPriceText(const SymbolModel &model)
{
    return optionalNumberText(model.latestPrice);
}

QString MarketTradeController::buildHighPriceText(const SymbolModel &model)
{
    return optionalNumberText(model.highPrice);
}

QString MarketTradeController::buildLowPriceText(const SymbolModel &model)
{
    return optionalNumberText(model.lowPrice);
}

QString MarketTradeController::buildChangeText(const SymbolModel &model)
{
    if (!model.priceChangePercent)
        return kMissing;
    const double percent = *model.priceChangePercent;
    return (percent >= 0 ? QStringLiteral("+") : QString()) + formatNumber(percent, 3) + QStringLiteral("%");
}

std::optional<double> MarketTradeController::changeAmount(const SymbolModel &model)
{
    if (!model.latestPrice || !model.priceChangePercent)
        return std::nullopt;
    const double factor = 1 + *model.priceChangePercent / 100;
    if (factor == 0)
        return std::nullopt;
    const double price = *model.latestPrice;
    return price - price / factor;
}

QString MarketTradeController::buildChangeAmountText(const SymbolModel &model)
{
    const auto amount = changeAmount(model);
    if (!amount)
        return kMissing;
    return (*amount >= 0 ? QStringLiteral("+") : QString()) + formatNumber(*amount, 6);
}

QString MarketTradeController::buildChangeAmountPercentText(const SymbolModel &model)
{
    if (!changeAmount(model))
        return kMissing;
    return buildChangeAmountText(model) + QStringLiteral("(") + formatNumber(*model.priceChangePercent, 3)
           + QStringLiteral("%)");
}

QString MarketTradeController::buildVolumeText(const SymbolModel &model)
{
    return compactOrMissing(model.volume);
}

QString MarketTradeController::buildQuoteVolumeText(const SymbolModel &model)
{
    return compactOrMissing(model.quoteVolume);
}
