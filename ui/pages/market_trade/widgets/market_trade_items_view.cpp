#include "ui/pages/market_trade/widgets/market_trade_items_view.h"

#include "core/market/stream_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/home/widgets/market_price_commands.h"
#include "ui/pages/home/widgets/quote_item_view.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/market_window_openers.h"

#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

MarketTradeItemsView::MarketTradeItemsView(QWidget *parent) : QWidget(parent), m_controller(MarketTradeController::to())
{
    ContextMenuHost::Options menuOptions;
    menuOptions.menuWidth = 230;
    menuOptions.showIcons = true;
    m_menuHost = new ContextMenuHost(nullptr, menuOptions);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_menuHost);
    m_shortcutHost = new AppShortcutHost(this, {ShortcutScope::global(), ShortcutScope::marketPrice()});

    auto refresh = [this](const auto &) { rebuild(); };
    MarketTradeController &controller = m_controller;
    if (auto *stream = ServiceLocator::instance().find<StreamService>())
        m_subscriptions << stream->symbolList.listen(refresh);
    m_subscriptions << controller.searchKeyword.listen(refresh);
    m_subscriptions << controller.activeNavIndex.listen(refresh);
    m_subscriptions << controller.sortField.listen(refresh);
    m_subscriptions << controller.sortOrder.listen(refresh);
    m_subscriptions << controller.favoriteSymbols.listen(refresh);
    m_subscriptions << ConfigService::to().marketMode.listen(refresh);
}

MarketTradeItemsView::~MarketTradeItemsView() = default;

void MarketTradeItemsView::setContent(QWidget *content)
{
    m_menuHost->layout()->addWidget(content);
}

QuoteItemView *MarketTradeItemsView::createItemView()
{
    m_items = new QuoteItemView;
    m_items->setEmptyText(QStringLiteral("no_data"));
    return m_items;
}

void MarketTradeItemsView::rebuild()
{
    m_rows = m_controller.sortedVisibleMarketData();
    if (m_items) {
        m_items->setItemCount(static_cast<int>(m_rows.size()));
        m_items->viewport()->update();
    }
}

void MarketTradeItemsView::handleItemPressed(int index, QPointF, QMouseEvent *event, bool onStar)
{
    if (index >= m_rows.size())
        return;
    const SymbolModel model = m_rows.at(index);
    if (event->button() == Qt::LeftButton) {
        setMarketPriceShortcutTarget(model);
        if (onStar)
            runDetached(m_controller.toggleFavorite(model));
    } else if (event->button() == Qt::RightButton) {
        showItemContextMenu(model, event->globalPosition());
    }
}

bool MarketTradeItemsView::hasValidShortcutTarget(const SymbolModel &model)
{
    return !MarketTradeController::resolveSymbolKey(model).isEmpty();
}

bool MarketTradeItemsView::setMarketPriceShortcutTarget(const SymbolModel &model)
{
    if (!hasValidShortcutTarget(model))
        return false;
    m_shortcutHost->requestFocus();
    QPointer<MarketTradeItemsView> self(this);
    // The handlers stay after the view goes; each checks that it is there.
    auto task = [self](std::function<QCoro::Task<>(MarketTradeItemsView &)> step) -> CommandBridge::Handler {
        return [self, step]() -> QCoro::Task<> {
            if (!self)
                return MarketPriceCommands::completed();
            self->m_menuHost->close();
            return step(*self);
        };
    };
    auto sortBy = [self](MarketTradeSortField field) {
        return MarketPriceCommands::immediate([self, field] {
            if (!self)
                return;
            self->m_menuHost->close();
            self->m_controller.toggleSortFromContextMenu(field);
        });
    };
    QHash<QString, CommandBridge::Handler> handlers;
    handlers.insert(QStringLiteral("market_price.chart.open"),
                    task([model](MarketTradeItemsView &view) { return view.openChartWindowForItem(model); }));
    handlers.insert(QStringLiteral("market_price.depth.open"),
                    task([model](MarketTradeItemsView &view) { return view.openDepthForItem(model); }));
    handlers.insert(QStringLiteral("market_price.sort.price"), sortBy(MarketTradeSortField::price));
    handlers.insert(QStringLiteral("market_price.sort.change"), sortBy(MarketTradeSortField::change));
    handlers.insert(QStringLiteral("market_price.sort.volume"), sortBy(MarketTradeSortField::quoteVolume));
    MarketPriceShortcutBridge::setHandlers(std::move(handlers));
    return true;
}

QString MarketTradeItemsView::sortShortcut(MarketTradeSortField field, const QString &commandId) const
{
    return MarketPriceCommands::sortShortcutText(marketPriceShortcutLabel(commandId).value_or(QString()),
                                                 m_controller.sortShortcutText(field).value_or(QString()));
}

ContextMenuItem MarketTradeItemsView::buildSortMenuItem(const QString &commandId, MarketTradeSortField field,
                                                        const QString &labelKey, const QString &itemId)
{
    QPointer<MarketTradeItemsView> self(this);
    return MarketPriceCommands::sortMenuItem(labelKey, itemId, m_controller.isSortFieldActive(field),
                                             sortShortcut(field, commandId), [self, field] {
                                                 if (self)
                                                     self->m_controller.toggleSortFromContextMenu(field);
                                             });
}

void MarketTradeItemsView::showItemContextMenu(const SymbolModel &model, QPointF globalPosition)
{
    if (!setMarketPriceShortcutTarget(model) || !m_menuHost->isVisible())
        return;
    QPointer<MarketTradeItemsView> self(this);
    ContextMenuItem chart = ContextMenuItem::entry(
        QStringLiteral("chart_window"),
        [self, model] {
            if (self)
                runDetached(self->openChartWindowForItem(model));
        },
        QStringLiteral("chart_window"));
    chart.icon = IconSpec::svg(QStringLiteral("assets/svg/chart_window.svg"), 13);
    chart.shortcut = marketPriceShortcutLabel(QStringLiteral("market_price.chart.open")).value_or(QString());

    ContextMenuItem depth = ContextMenuItem::entry(
        QStringLiteral("trading_depth"),
        [self, model] {
            if (self)
                runDetached(self->openDepthForItem(model));
        },
        QStringLiteral("market_depth"));
    depth.icon = IconSpec::svg(QStringLiteral("assets/svg/depth.svg"), 13);
    depth.shortcut = marketPriceShortcutLabel(QStringLiteral("market_price.depth.open")).value_or(QString());

    QList<ContextMenuItem> items{
        chart,
        depth,
        ContextMenuItem::separator(),
        buildSortMenuItem(QStringLiteral("market_price.sort.price"), MarketTradeSortField::price,
                          QStringLiteral("latest_price"), QStringLiteral("sort_price")),
        buildSortMenuItem(QStringLiteral("market_price.sort.change"), MarketTradeSortField::change,
                          QStringLiteral("price_change"), QStringLiteral("sort_change")),
        buildSortMenuItem(QStringLiteral("market_price.sort.volume"), MarketTradeSortField::quoteVolume,
                          QStringLiteral("turnover"), QStringLiteral("sort_quote_volume")),
    };
    runDetached(m_menuHost->showAt(m_menuHost->window()->mapFromGlobal(globalPosition), std::move(items)));
}

std::optional<QString> MarketTradeItemsView::resolveMode(const SymbolModel &model)
{
    const QString mode = model.mode.value_or(QString()).trimmed();
    return mode.isEmpty() ? std::nullopt : std::optional<QString>(mode);
}

QString MarketTradeItemsView::marketType()
{
    return ConfigService::to().marketMode().trimmed();
}

QCoro::Task<> MarketTradeItemsView::openChartWindowForItem(SymbolModel model)
{
    const QString key = MarketTradeController::resolveSymbolKey(model);
    if (key.isEmpty())
        co_return;
    const QString interval = ConfigService::to().chartInterval().trimmed();
    ChartWindowOpenArgs args;
    args.interval = interval.isEmpty() ? QStringLiteral("15m") : interval;
    args.mode = resolveMode(model);
    args.prefix = model.prefix.trimmed().toUpper();
    args.suffix = model.suffix.trimmed().toUpper();
    args.symbol = key;
    args.type = marketType();
    auto opening = MarketWindowOpeners::openChartWindowFromContext(this, std::move(args));
    co_await std::move(opening);
}

QCoro::Task<> MarketTradeItemsView::openDepthForItem(SymbolModel model)
{
    const QString key = MarketTradeController::resolveSymbolKey(model);
    if (key.isEmpty())
        co_return;
    auto opening = MarketWindowOpeners::showDepth(this, key, marketType(), resolveMode(model));
    co_await std::move(opening);
}
