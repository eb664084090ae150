#include "ui/pages/home/widgets/market_price_widget.h"

#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/widgets/market_price_category_row.h"
#include "ui/pages/home/widgets/market_price_commands.h"
#include "ui/pages/home/widgets/market_price_header.h"
#include "ui/pages/home/widgets/quote_item_view.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/market_window_openers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using MarketPriceRules::SortField;
using MarketPriceRules::SortOrder;

namespace {

constexpr double kSidePadding = 10;
constexpr double kStarSize = 10;
constexpr QRgb kRising = 0xFF5ECC89;
constexpr QRgb kFalling = 0xFFED201D;

} // namespace

MarketPriceWidget::MarketPriceWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("marketPriceWidget"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgba(AppColors::windowBackground));
    setPalette(background);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(int(kSidePadding), 0, int(kSidePadding), 6);
    titleRow->addWidget(new TextWidget(QStringLiteral("market_quotes")));
    column->addLayout(titleRow);

    InputWidget::Options searchOptions;
    searchOptions.fontSize = 12;
    searchOptions.onChanged = [this](const QString &text) {
        m_searchText = text.trimmed();
        rebuild();
    };
    m_search = InputWidget::search(QColor::fromRgba(AppColors::fieldBorder), QMargins(6, 6, 6, 6),
                                   QColor::fromRgba(AppColors::body), QStringLiteral("symbol_hint"), 4, 28,
                                   searchOptions);
    m_search->setFixedHeight(30);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(int(kSidePadding), 0, int(kSidePadding), 4);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    // The loading bar hangs in a slot of its own so it takes no height.
    m_loadingSlot = new QWidget;
    m_loadingSlot->setFixedHeight(2);
    m_loadingBar = new LoadingBar(100, m_loadingSlot);
    m_loadingBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *loadingBox = new QHBoxLayout(m_loadingSlot);
    loadingBox->setContentsMargins(0, 0, 0, 0);
    loadingBox->addWidget(m_loadingBar);
    column->addWidget(m_loadingSlot);

    m_categoryRow = new MarketPriceCategoryRow;
    m_categoryRow->onTabClicked = [this](int index) { setActiveCategoryIndex(index); };
    auto *categoryBox = new QHBoxLayout;
    categoryBox->setContentsMargins(int(kSidePadding), 0, int(kSidePadding), 0);
    categoryBox->addWidget(m_categoryRow);
    column->addLayout(categoryBox);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor::fromRgba(0xFF303030));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    m_header = new MarketPriceHeader;
    m_header->onTitleClicked = [this](SortField field) { toggleSort(field); };
    column->addWidget(m_header);

    m_rowView = new QuoteItemView;
    m_rowView->setItemPainter(
        [this](QPainter &painter, int index, const QRectF &rect) { paintRow(painter, index, rect); });
    m_rowView->onPressed = [this](int index, QPointF local, QMouseEvent *event) {
        handleRowPressed(index, local, event);
    };
    m_rowView->onDoubleClicked = [this](int index, QPointF, QMouseEvent *) {
        if (index < m_rows.size())
            openChartWindow(m_rows.at(index));
    };
    column->addWidget(m_rowView, 1);

    ContextMenuHost::Options menuOptions;
    menuOptions.menuWidth = 230;
    menuOptions.showIcons = true;
    m_menuHost = new ContextMenuHost(content, menuOptions);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_menuHost);
    m_shortcutHost = new AppShortcutHost(this, {ShortcutScope::global(), ShortcutScope::marketPrice()});

    m_header->setSort(m_sort);
    m_rowView->setLayout({1, isFutures() ? 40.0 : 34.0, 0});

    ConfigService &config = ConfigService::to();
    m_subscriptions << config.marketMode.listen([this](const QString &) {
        m_activeCategoryIndex = 1;
        m_rowView->setLayout({1, isFutures() ? 40.0 : 34.0, 0});
        rebuild();
        runDetached(loadFavoriteSymbols());
    });
    m_subscriptions << config.symbolNavList.listen([this](const QStringList &) { rebuild(); });
    if (auto *stream = ServiceLocator::instance().find<StreamService>())
        m_subscriptions << stream->symbolList.listen([this](const QList<SymbolModel> &) { rebuild(); });

    // The category tabs carry translated names.
    m_localeListener = Translation::addLocaleListener([self = QPointer<MarketPriceWidget>(this)] {
        if (self)
            self->rebuild();
    });

    QTimer::singleShot(0, this, [this] { runDetached(getSymbols()); });
    runDetached(loadFavoriteSymbols());
    rebuild();
}

MarketPriceWidget::~MarketPriceWidget()
{
    Translation::removeLocaleListener(m_localeListener);
}

bool MarketPriceWidget::isFutures() const
{
    return ConfigService::to().marketMode() == u"Futures";
}

QStringList MarketPriceWidget::categories() const
{
    return MarketPriceRules::navList(ConfigService::to().symbolNavList());
}

QCoro::Task<> MarketPriceWidget::getSymbols()
{
    QPointer<MarketPriceWidget> self(this);
    if (!ServiceLocator::instance().isRegistered<StreamService>())
        co_return; // a home page without market data (tests of other panes)
    auto navList = ConfigService::getSymbolNavList();
    co_await std::move(navList);
    StreamService &stream = StreamService::to();
    auto listData = stream.getSymbolListData();
    co_await std::move(listData);
    auto tickers = stream.getSymbolList();
    co_await std::move(tickers);
    if (!self)
        co_return;
    QTimer::singleShot(0, this, [this] {
        m_isLoading = false;
        m_loadingSlot->hide();
    });
}

QCoro::Task<> MarketPriceWidget::loadFavoriteSymbols()
{
    QPointer<MarketPriceWidget> self(this);
    if (!ServiceLocator::instance().isRegistered<DatabaseService>())
        co_return;
    auto read = DatabaseService::to().getFavoriteSymbols(ConfigService::to().marketMode());
    const QStringList symbols = co_await std::move(read);
    if (!self)
        co_return;
    m_favoriteSymbols.clear();
    for (const QString &symbol : symbols)
        m_favoriteSymbols.insert(symbol.toUpper());
    rebuild();
}

QCoro::Task<> MarketPriceWidget::toggleFavorite(SymbolModel model)
{
    QPointer<MarketPriceWidget> self(this);
    const QString key = MarketPriceRules::resolveSymbolKey(model);
    const QString mode = ConfigService::to().marketMode().trimmed();
    if (key.isEmpty() || mode.isEmpty())
        co_return;
    const bool remove = m_favoriteSymbols.contains(key);
    DatabaseService &database = DatabaseService::to();
    if (remove) {
        auto write = database.removeFavoriteSymbol(mode, key);
        co_await std::move(write);
    } else {
        auto write = database.addFavoriteSymbol(mode, key);
        co_await std::move(write);
    }
    if (!self)
        co_return;
    if (remove)
        m_favoriteSymbols.remove(key);
    else
        m_favoriteSymbols.insert(key);
    rebuild();
}

void MarketPriceWidget::openChartWindow(const SymbolModel &model)
{
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (!bridge)
        return;
    QVariant tag;
    if (isFutures()) {
        try {
            tag = TradePlatformRouter::getDataSourceService().getContractTagText(model.symbol);
        } catch (const std::exception &) {
            tag = QVariant(); // a data source without a service opens the tile untagged
        }
    }
    bridge->openChartWindow(model.symbol.toUpper(), model.prefix, model.suffix, ConfigService::to().marketMode(),
                            model.mode, tag);
}

QCoro::Task<> MarketPriceWidget::openDepth(SymbolModel model)
{
    auto opening = MarketWindowOpeners::showDepth(this, model.symbol.toUpper(), ConfigService::to().marketMode(),
                                                  model.mode);
    co_await std::move(opening);
}

QString MarketPriceWidget::contractLabel(const SymbolModel &model) const
{
    try {
        return TradePlatformRouter::getDataSourceService().buildContractTag(model.symbol);
    } catch (const std::exception &) {
        return {};
    }
}

void MarketPriceWidget::setActiveCategoryIndex(int index)
{
    m_activeCategoryIndex = index;
    rebuild();
}

void MarketPriceWidget::toggleSort(SortField field)
{
    m_sort = m_sort.toggled(field);
    m_header->setSort(m_sort);
    rebuild();
}

void MarketPriceWidget::toggleSortFromContextMenu(SortField field)
{
    m_sort = m_sort.toggledFromMenu(field);
    m_header->setSort(m_sort);
    rebuild();
}

void MarketPriceWidget::rebuild()
{
    const QStringList navList = categories();
    QStringList texts;
    for (const QString &entry : navList)
        texts.append(i18n(entry));
    const int count = static_cast<int>(navList.size());
    m_categoryRow->setTabs(texts, count == 0 ? 0 : std::clamp(m_activeCategoryIndex, 0, count - 1));

    MarketPriceRules::Filter filter;
    filter.keyword = m_searchText;
    filter.categories = navList;
    filter.activeIndex = m_activeCategoryIndex;
    filter.favorites = m_favoriteSymbols;
    filter.futures = isFutures();
    const auto *stream = ServiceLocator::instance().find<StreamService>();
    m_rows = MarketPriceRules::dataList(stream ? stream->symbolList() : QList<SymbolModel>(), filter, m_sort);
    m_rowView->setItemCount(static_cast<int>(m_rows.size()));
    m_rowView->viewport()->update();
}

void MarketPriceWidget::paintRow(QPainter &painter, int index, const QRectF &rect) const
{
    if (index >= m_rows.size())
        return;
    const SymbolModel &model = m_rows.at(index);
    const QString key = MarketPriceRules::resolveSymbolKey(model);
    if (m_selectedSymbolKey && *m_selectedSymbolKey == key) {
        QColor fill = QColor::fromRgba(AppColors::accent);
        fill.setAlphaF(0.2);
        painter.fillRect(rect, fill);
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), QColor::fromRgba(AppColors::accent));
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), QColor::fromRgba(AppColors::accent));
    }

    const double inner = rect.width() - 2 * kSidePadding;
    const double part = inner / 7;
    const QRectF pairBox(rect.left() + kSidePadding, rect.top(), 3 * part, rect.height());
    const QRectF priceBox(pairBox.right(), rect.top(), 2 * part, rect.height());
    const QRectF changeBox(priceBox.right(), rect.top(), 2 * part, rect.height());

    const bool favorite = m_favoriteSymbols.contains(key);
    paintSvgIcon(painter,
                 QRectF(rect.left() + starCenterX() - kStarSize / 2, rect.center().y() - kStarSize / 2, kStarSize,
                        kStarSize),
                 favorite ? QStringLiteral("assets/svg/star_active.svg") : QStringLiteral("assets/svg/star.svg"));

    const QRectF textBox(pairBox.left() + kStarSize + 6, rect.top(), pairBox.width() - kStarSize - 6, rect.height());
    painter.setFont(pixelFont(this, 12, true));
    painter.setPen(QColor::fromRgba(AppColors::white));
    const QString pair = MarketPriceRules::buildPairText(model);
    if (isFutures()) {
        const QRectF top(textBox.left(), rect.top() + 4, textBox.width(), rect.height() / 2 - 2);
        painter.drawText(top, Qt::AlignLeft | Qt::AlignBottom,
                         painter.fontMetrics().elidedText(pair, Qt::ElideRight, int(top.width())));
        painter.setFont(pixelFont(this, 10));
        painter.setPen(QColor::fromRgba(AppColors::secondaryText));
        const QRectF bottom(textBox.left(), top.bottom() + 1, textBox.width(), rect.height() / 2 - 4);
        painter.drawText(bottom, Qt::AlignLeft | Qt::AlignTop, contractLabel(model));
    } else {
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(pair, Qt::ElideRight, int(textBox.width())));
    }

    const QColor valueColor = !MarketPriceRules::hasData(model)
                                  ? QColor::fromRgba(AppColors::white)
                                  : QColor::fromRgba(MarketPriceRules::isRising(model) ? kRising : kFalling);
    painter.setFont(pixelFont(this, 12, true));
    painter.setPen(valueColor);
    painter.drawText(priceBox, Qt::AlignRight | Qt::AlignVCenter, MarketPriceRules::priceText(model));
    painter.drawText(changeBox, Qt::AlignRight | Qt::AlignVCenter, MarketPriceRules::changeText(model));
}

void MarketPriceWidget::handleRowPressed(int index, QPointF local, QMouseEvent *event)
{
    if (index >= m_rows.size())
        return;
    const SymbolModel model = m_rows.at(index);
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton) {
        selectShortcutTarget(model);
        if (std::abs(local.x() - starCenterX()) <= kStarSize)
            runDetached(toggleFavorite(model));
    } else if (event->button() == Qt::RightButton) {
        selectShortcutTarget(model);
        showContextMenu(model, event->globalPosition());
    }
}

void MarketPriceWidget::selectShortcutTarget(const SymbolModel &model)
{
    const QString key = MarketPriceRules::resolveSymbolKey(model);
    if (m_selectedSymbolKey != key) {
        m_selectedSymbolKey = key;
        m_rowView->viewport()->update();
    }
    setShortcutTarget(model);
}

void MarketPriceWidget::setShortcutTarget(const SymbolModel &model)
{
    m_shortcutHost->requestFocus();
    QPointer<MarketPriceWidget> self(this);
    // Each handler closes an open menu first; the handlers outlive the
    // panel, so they check that it is still there.
    auto withPanel = [self](std::function<void(MarketPriceWidget &)> step) {
        return MarketPriceCommands::immediate([self, step] {
            if (!self)
                return;
            self->m_menuHost->close();
            step(*self);
        });
    };
    QHash<QString, CommandBridge::Handler> handlers;
    handlers.insert(QStringLiteral("market_price.chart.open"),
                    withPanel([model](MarketPriceWidget &panel) { panel.openChartWindow(model); }));
    handlers.insert(QStringLiteral("market_price.depth.open"), [self, model]() -> QCoro::Task<> {
        if (!self)
            return MarketPriceCommands::completed();
        self->m_menuHost->close();
        return self->openDepth(model);
    });
    handlers.insert(QStringLiteral("market_price.favorite.toggle"), [self, model]() -> QCoro::Task<> {
        if (!self)
            return MarketPriceCommands::completed();
        self->m_menuHost->close();
        return self->toggleFavorite(model);
    });
    handlers.insert(QStringLiteral("market_price.sort.price"),
                    withPanel([](MarketPriceWidget &panel) { panel.toggleSortFromContextMenu(SortField::price); }));
    handlers.insert(QStringLiteral("market_price.sort.change"),
                    withPanel([](MarketPriceWidget &panel) { panel.toggleSortFromContextMenu(SortField::change); }));
    handlers.insert(QStringLiteral("market_price.sort.volume"),
                    withPanel([](MarketPriceWidget &panel) { panel.toggleSortFromContextMenu(SortField::volume); }));
    MarketPriceShortcutBridge::setHandlers(std::move(handlers));
}

QString MarketPriceWidget::sortShortcut(SortField field, const QString &commandId) const
{
    QString arrow;
    if (m_sort.isActive(field))
        arrow = m_sort.order == SortOrder::asc ? QStringLiteral("↑") : QStringLiteral("↓");
    return MarketPriceCommands::sortShortcutText(marketPriceShortcutLabel(commandId).value_or(QString()), arrow);
}

ContextMenuItem MarketPriceWidget::buildSortMenuItem(const QString &commandId, SortField field, const QString &labelKey,
                                                     const QString &itemId)
{
    QPointer<MarketPriceWidget> self(this);
    return MarketPriceCommands::sortMenuItem(labelKey, itemId, m_sort.isActive(field), sortShortcut(field, commandId),
                                             [self, field] {
                                                 if (self)
                                                     self->toggleSortFromContextMenu(field);
                                             });
}

void MarketPriceWidget::showContextMenu(const SymbolModel &model, QPointF globalPosition)
{
    if (!m_menuHost->isVisible())
        return;
    QPointer<MarketPriceWidget> self(this);
    auto shortcut = [](const char *commandId) {
        return marketPriceShortcutLabel(QString::fromLatin1(commandId)).value_or(QString());
    };
    ContextMenuItem chart = ContextMenuItem::entry(
        QStringLiteral("chart_window"),
        [self, model] {
            if (self)
                self->openChartWindow(model);
        },
        QStringLiteral("chartWindow"));
    chart.icon = IconSpec::svg(QStringLiteral("assets/svg/chart_window.svg"), 13);
    chart.shortcut = shortcut("market_price.chart.open");

    ContextMenuItem depth = ContextMenuItem::entry(
        QStringLiteral("trading_depth"),
        [self, model] {
            if (self)
                runDetached(self->openDepth(model));
        },
        QStringLiteral("depth"));
    depth.icon = IconSpec::svg(QStringLiteral("assets/svg/depth.svg"), 13);
    depth.shortcut = shortcut("market_price.depth.open");

    const bool favorite = m_favoriteSymbols.contains(MarketPriceRules::resolveSymbolKey(model));
    ContextMenuItem star = ContextMenuItem::entry(
        favorite ? QStringLiteral("remove_from_favorites") : QStringLiteral("add_to_favorites"),
        [self, model] {
            if (self)
                runDetached(self->toggleFavorite(model));
        },
        QStringLiteral("favorite"));
    star.icon = IconSpec::svg(favorite ? QStringLiteral("assets/svg/star_active.svg")
                                       : QStringLiteral("assets/svg/star.svg"),
                              13);
    star.shortcut = shortcut("market_price.favorite.toggle");

    QList<ContextMenuItem> items{chart,
                                 depth,
                                 star,
                                 ContextMenuItem::separator(),
                                 buildSortMenuItem(QStringLiteral("market_price.sort.price"), SortField::price,
                                                   QStringLiteral("latest_price"), QStringLiteral("sort_price")),
                                 buildSortMenuItem(QStringLiteral("market_price.sort.change"), SortField::change,
                                                   QStringLiteral("price_change"), QStringLiteral("sort_change")),
                                 buildSortMenuItem(QStringLiteral("market_price.sort.volume"), SortField::volume,
                                                   QStringLiteral("turnover"), QStringLiteral("sort_volume"))};
    const QPointF position = m_menuHost->window()->mapFromGlobal(globalPosition);
    runDetached(m_menuHost->showAt(position, std::move(items)));
}
