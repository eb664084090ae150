#include "ui/pages/home/chart_tile_panel.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/utils/text_size_cache.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/account_cache.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/chart_history_loading_badge.h"
#include "ui/kit/kept_size_label.h"
#include "ui/kit/loading_bar.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_context_menu_service.h"
#include "ui/pages/home/chart_space_key_guard.h"
#include "ui/pages/home/home_controller.h"
#include "ui/pages/home/home_quick_trade.h"
#include "ui/windowing/market_window_openers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace geometry = ChartBoardGeometry;

namespace {

constexpr int kHeaderHeight = 32;
// The tile's body, under its chart.
constexpr QRgb kTileFill = 0xFF131722;

Qt::CursorShape cursorFor(std::optional<geometry::ResizeHandle> handle)
{
    if (!handle)
        return Qt::ArrowCursor;
    switch (*handle) {
    case geometry::ResizeHandle::left:
    case geometry::ResizeHandle::right:
        return Qt::SizeHorCursor;
    case geometry::ResizeHandle::bottom:
        return Qt::SizeVerCursor;
    case geometry::ResizeHandle::bottomRight:
        return Qt::SizeFDiagCursor;
    case geometry::ResizeHandle::bottomLeft:
        return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

// One of the tile's resize bands; it lies over the tile's content and takes
// the presses that land in it.
class TileEdge : public QWidget {
public:
    TileEdge(ChartTilePanel &panel, ChartBoard &board) : QWidget(&panel), m_panel(panel), m_board(board)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    std::optional<geometry::ResizeHandle> handleAt(QPointF local) const
    {
        return geometry::hitResizeHandle(mapTo(&m_panel, local.toPoint()), QSizeF(m_panel.size()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const auto handle = handleAt(event->position());
        if (event->button() != Qt::LeftButton || !handle)
            return event->ignore();
        m_board.startResize(m_panel.tile(), event->globalPosition(), *handle);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_board.updateResize(m_panel.tile(), event->globalPosition());
        else
            setCursor(cursorFor(handleAt(event->position())));
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_board.endResize(m_panel.tile()); }

private:
    ChartTilePanel &m_panel;
    ChartBoard &m_board;
};

// One line of text cut with an ellipsis when its box is narrower than the
// text; it may shrink to nothing.
class ElidedLabel : public KeptSizeLabel {
public:
    ElidedLabel(QString text, QWidget *parent) : KeptSizeLabel(parent), m_full(std::move(text)) { setText(m_full); }
    QSize sizeHint() const override { return {fullWidth() + 1, KeptSizeLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, KeptSizeLabel::minimumSizeHint().height()}; }
    void setFullText(QString text)
    {
        m_full = std::move(text);
        setText(elidedTo(std::max(width(), sizeHint().width())));
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(elidedTo(width()));
    }

private:
    // The full text's width, as QFontMetrics rounds it; the tiles' labels of
    // one text and font share one measurement.
    int fullWidth() const { return qRound(textAdvance(font(), m_full)); }
    QString elidedTo(int width) const
    {
        // Wider than the rounded width is wider than the text: elidedText
        // would give the whole text back (a text of several variants aside).
        if (width > fullWidth() && !m_full.contains(QChar(0x9c)))
            return m_full;
        return fontMetrics().elidedText(m_full, Qt::ElideRight, width);
    }

    QString m_full;
};

// A label's colour, pixel size and weight (and a filled background) set
// directly: no style sheet of its own to parse and polish.
void setLabelLook(QLabel *label, const QColor &text, int pixelSize, QFont::Weight weight, const QColor &background = {})
{
    // Only the size and weight are set: the family still follows the parent's.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        label->setAutoFillBackground(true);
    }
    label->setPalette(palette);
}

// The header's ground: a vertical gradient under rounded top corners, lighter
// while its tile is the active one.
class TileHeader : public QWidget {
public:
    using QWidget::QWidget;
    void setActive(bool active)
    {
        if (active == m_active)
            return;
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        BoxDecoration ground;
        ground.gradient = BoxDecoration::twoStops(m_active ? 0xFF3A3A3A : 0xFF262626,
                                                  m_active ? 0xFF2E2E2E : 0xFF1E1E1E);
        ground.radii = CornerRadii::top(4);
        QPainter painter(this);
        ground.paint(painter, rect());
    }

private:
    bool m_active = false;
};

// A window button of the header: its glyph, white on a rounded lighter box
// under the mouse.
class HeaderButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (underMouse()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x3A3A3A));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        painter.setPen(underMouse() ? QColor(Qt::white) : QColor::fromRgba(AppColors::text));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

QToolButton *windowButton(const QString &glyph, const QString &tooltipKey, QWidget *parent)
{
    auto *button = new HeaderButton(parent);
    QFont font;
    font.setPixelSize(12);
    button->setFont(font);
    button->setText(glyph);
    button->setToolTip(Translation::text(tooltipKey));
    button->setFixedSize(20, 20);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString contractTag(const ChartWindowModel &tile)
{
    if (tile.type != QLatin1String("Futures"))
        return {};
    try {
        return TradePlatformRouter::getDataSourceService().buildContractTag(tile.symbol);
    } catch (const std::exception &) {
        return {};
    }
}

// Moves a tile into a standalone chart window: the tile leaves the board once
// the window opened and returns when it closes. Any failure (no window manager, a tile without symbol parts)
// ends the move silently and the tile stays.
QCoro::Task<> moveIntoChartWindow(QPointer<QWidget> context, HomeController *controller, ChartTile tile)
{
    ChartWindowOpenArgs args{tile->symbol,   tile->prefix, tile->suffix,      tile->type,
                             tile->interval, tile->mode,   tile->indicators()};
    QString windowId;
    try {
        windowId = co_await MarketWindowOpeners::openChartWindowFromContext(context.data(), std::move(args));
    } catch (...) {
        co_return;
    }
    if (ServiceLocator::instance().find<HomeController>() == controller)
        controller->moveTileIntoWindow(tile, windowId);
}

} // namespace

ChartTilePanel::ChartTilePanel(HomeController &controller, ChartBoard &board, ChartTile tile, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_board(board), m_tile(std::move(tile))
{
    setObjectName(QStringLiteral("chartTile:") + HomeController::chartWindowKey(*m_tile));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildChartArea(), 1);
    for (int i = 0; i < 3; ++i)
        m_edges.append(new TileEdge(*this, board));

    auto refresh = [this](const auto &) { refreshChart(); };
    auto refreshLive = [this](const auto &) { refreshLiveValues(); };
    // A live tick sets the price just before the candles, and a trade flush
    // sets both taker prices: those wait for the end of this turn, so one
    // refresh takes them all.
    auto refreshLiveLater = [this](const auto &) { scheduleLiveRefresh(); };
    m_subscriptions << m_tile->isLoading.listen(refresh) << m_tile->klines.listen(refreshLive)
                    << m_tile->lastPrice.listen(refreshLiveLater) << m_tile->isLoadingMore.listen(refresh)
                    << m_tile->tradeLines.listen(refresh) << m_tile->showTradeLines.listen(refresh)
                    << m_tile->focusedTradeLineGroupKey.listen(refresh) << m_tile->indicators.listen(refresh)
                    << m_tile->quickTradeAmount.listen(refresh) << m_tile->quickTradeEnabled.listen(refresh)
                    << m_tile->lastTakerBuyPrice.listen(refreshLiveLater)
                    << m_tile->lastTakerSellPrice.listen(refreshLiveLater) << m_tile->historyFailure.listen(refresh)
                    << m_controller.chartPointerMode.listen(refresh);
    // The home controller gives the tile its style in the new language first
    // (it listens from before any tile); the header and chart follow here.
    m_localeListener = Translation::addLocaleListener([this] {
        if (m_contractTag)
            static_cast<ElidedLabel *>(m_contractTag)->setFullText(contractTag(*m_tile));
        refreshChart();
    });
    refreshChart();
}

ChartTilePanel::~ChartTilePanel()
{
    Translation::removeLocaleListener(m_localeListener);
    // The chart listens to the tile's controllers: it goes while the tile
    // still lives (the members, the tile among them, go before the children).
    delete m_chart;
}

void ChartTilePanel::bindPlacement(Subscription position, Subscription size, Subscription minimized,
                                   Subscription maximized)
{
    m_placement << std::move(position) << std::move(size) << std::move(minimized) << std::move(maximized);
}

QString ChartTilePanel::intervalLabel(const QString &interval)
{
    const QString text = interval.trimmed();
    if (text.isEmpty())
        return {};
    const QString rest = text.left(text.size() - 1);
    switch (text.back().unicode()) {
    case 'm':
        return QStringLiteral("M") + rest;
    case 'h':
        return QStringLiteral("H") + rest;
    case 'd':
        return QStringLiteral("D") + rest;
    case 'w':
        return QStringLiteral("W") + rest;
    case 'M':
        return QStringLiteral("MN") + rest;
    default:
        return text.toUpper();
    }
}

QString ChartTilePanel::title(const ChartWindowModel &tile)
{
    return !tile.prefix.isEmpty() && !tile.suffix.isEmpty() ? tile.prefix + tile.suffix : tile.symbol;
}

QWidget *ChartTilePanel::buildHeader()
{
    m_header = new TileHeader(this);
    m_header->setObjectName(QStringLiteral("chartTileHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    auto *icon = new KeptSizeLabel(QStringLiteral("▮"), m_header);
    icon->setObjectName(QStringLiteral("chartTileIcon"));
    setLabelLook(icon, QColor::fromRgba(AppColors::accent), 12, QFont::Normal);
    row->addWidget(icon);
    row->addSpacing(8);
    // The title and the contract tag give way in a narrow tile; the interval
    // and the window buttons keep their room.
    m_title = new ElidedLabel(title(*m_tile), m_header);
    m_title->setObjectName(QStringLiteral("chartTileTitle"));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);
    row->addSpacing(6);
    if (const QString tag = contractTag(*m_tile); !tag.isEmpty()) {
        m_contractTag = new ElidedLabel(tag, m_header);
        m_contractTag->setObjectName(QStringLiteral("chartTileContractTag"));
        m_contractTag->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_contractTag);
        row->addSpacing(6);
    }
    // Two plain labels rather than one of rich text: a rich label lays its
    // text out through a whole text document.
    m_intervalMark = new KeptSizeLabel(QStringLiteral("›"), m_header);
    m_interval = new KeptSizeLabel(intervalLabel(m_tile->interval), m_header);
    for (QLabel *label : {m_intervalMark, m_interval}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(m_intervalMark);
    row->addSpacing(4);
    row->addWidget(m_interval);
    row->addStretch(1);
    m_minimize = windowButton(QStringLiteral("—"), QStringLiteral("minimize_window"), m_header);
    m_maximize = windowButton(QStringLiteral("□"), QStringLiteral("maximize_restore_window"), m_header);
    m_newWindow = windowButton(QStringLiteral("↗"), QStringLiteral("new_window"), m_header);
    m_close = windowButton(QStringLiteral("✕"), QStringLiteral("close_window"), m_header);
    row->addSpacing(4);
    for (QToolButton *button : {m_minimize, m_maximize, m_newWindow, m_close}) {
        row->addWidget(button);
        if (button != m_close)
            row->addSpacing(5);
    }
    row->addSpacing(4);
    setActiveLook(false);
    connect(m_minimize, &QToolButton::clicked, this, [this] { m_controller.minimizeChartWindow(m_tile); });
    connect(m_maximize, &QToolButton::clicked, this, [this] { toggleMaximized(); });
    connect(m_newWindow, &QToolButton::clicked, this,
            [this] { runDetached(moveIntoChartWindow(this, &m_controller, m_tile)); });
    connect(m_close, &QToolButton::clicked, this, [this] {
        // The board deletes this panel once the tile has gone.
        const ChartTile tile = m_tile;
        m_controller.closeChartWindow(*tile);
    });
    return m_header;
}

QWidget *ChartTilePanel::buildChartArea()
{
    m_stack = new QStackedWidget(this);
    m_stack->installEventFilter(this);

    // The loading page is built when the tile first loads (loadingPage()).
    m_emptyView = new KeptSizeLabel(Translation::text(QStringLiteral("no_candlestick_data")), m_stack);
    m_emptyView->setAlignment(Qt::AlignCenter);
    m_emptyView->setWordWrap(true);
    m_emptyView->setObjectName(QStringLiteral("tileEmptyView"));
    setLabelLook(m_emptyView, QColor(0x80, 0x80, 0x80), 13, QFont::Normal, QColor(0x13, 0x17, 0x22));
    m_stack->addWidget(m_emptyView);

    m_chartHost = new QWidget(m_stack);
    auto *hostLayout = new QVBoxLayout(m_chartHost);
    hostLayout->setContentsMargins(5, 0, 5, 5);
    m_stack->addWidget(m_chartHost);
    m_dropTarget = new BlueprintTradeMountDropTarget(m_tile->symbol, m_tile->type, m_stack);
    m_spaceGuard = new ChartSpaceKeyGuard(m_dropTarget, this);
    return m_spaceGuard;
}

ChartMountedBlueprintBadge *ChartTilePanel::mountBadge() const
{
    return m_mountBadge;
}

QWidget *ChartTilePanel::topRightOverlay()
{
    if (m_topRight)
        return m_topRight;
    // The mounted blueprint's badge, then the badge shown while older candles load.
    m_topRight = new QWidget(this);
    auto *row = new QHBoxLayout(m_topRight);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mountBadge = new ChartMountedBlueprintBadge(m_tile->symbol, m_tile->type, m_topRight);
    row->addWidget(m_mountBadge, 1);
    row->addSpacing(8);
    const auto style = m_tile->chartStyleConfig ? m_tile->chartStyleConfig : std::make_shared<LumtraChartStyle>();
    m_historyBadge = new ChartHistoryLoadingBadge(false, style->localizations().loadingHistory(), m_topRight);
    m_historyBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_historyBadge);
    return m_topRight;
}

void ChartTilePanel::showContextMenu(QPointF globalPosition)
{
    auto *host = [this]() -> ContextMenuHost * {
        for (QWidget *up = parentWidget(); up; up = up->parentWidget())
            if (auto *found = qobject_cast<ContextMenuHost *>(up))
                return found;
        return nullptr;
    }();
    HomeController *controller = &m_controller;
    QPointer<QWidget> board(&m_board);
    ChartContextMenuService::Actions actions;
    actions.changeInterval = [controller](const QString &interval, const ChartTile &model) {
        controller->changeChartInterval(interval, model);
    };
    actions.mountBlueprint = [board, symbol = m_tile->symbol, type = m_tile->type] {
        BlueprintTradeMountWindowRequest request;
        request.symbol = symbol;
        request.marketType = type.trimmed();
        BlueprintTileMount::showDialog(board.data(), std::move(request));
    };
    actions.refresh = [controller](const ChartTile &model) { runDetached(controller->refreshChartData(model)); };
    actions.chartView = [chart = QPointer<QWidget>(m_chart)]() -> QWidget * { return chart.data(); };
    ChartContextMenuService::current().showForChart(globalPosition, host, m_tile, std::move(actions));
}

QWidget *ChartTilePanel::loadingPage()
{
    if (m_loadingPage)
        return m_loadingPage;
    // Built on first use: a tile that is not loading when it first shows never
    // lays out the large title and its font.
    m_loadingPage = new QWidget(m_stack);
    auto *loadingColumn = new QVBoxLayout(m_loadingPage);
    loadingColumn->addStretch(1);
    m_loading = new QLabel(m_tile->prefix + m_tile->suffix, m_loadingPage);
    m_loading->setAlignment(Qt::AlignCenter);
    setLabelLook(m_loading, QColor(0xFF, 0x57, 0x14), 42, QFont::Bold);
    loadingColumn->addWidget(m_loading);
    loadingColumn->addSpacing(20);
    auto *bar = new LoadingBar(100, m_loadingPage);
    bar->setFixedWidth(300);
    loadingColumn->addWidget(bar, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(m_loadingPage);
    return m_loadingPage;
}

int ChartTilePanel::chartState() const
{
    const QWidget *current = m_stack->currentWidget();
    if (current == m_chartHost)
        return 2;
    return current == m_emptyView ? 1 : 0;
}

LumtraChartWidgetConfig ChartTilePanel::chartConfig()
{
    const ChartWindowModel &tile = *m_tile;
    LumtraChartWidgetConfig c;
    m_candles->follow(tile.klines());
    c.candles = m_candles;
    c.indicatorRenderers = tile.indicators();
    std::weak_ptr<ChartWindowModel> weak = m_tile;
    HomeController *controller = &m_controller;
    c.onLoadMore = [weak, controller](ChartInteractionHandler::LoadMoreDone done) {
        auto alive = weak.lock();
        if (!alive) {
            if (done)
                done(false);
            return;
        }
        runDetached([](HomeController *controller, ChartTile tile,
                       ChartInteractionHandler::LoadMoreDone done) -> QCoro::Task<> {
            co_await controller->loadMoreHistory(tile);
            if (done)
                done(true);
        }(controller, alive, std::move(done)));
    };
    c.currentPrice = tile.lastPrice();
    c.style = tile.chartStyleConfig ? tile.chartStyleConfig : std::make_shared<LumtraChartStyle>();
    c.visualController = tile.visualController.get();
    c.showSymbolTitle = tile.isMaximized();
    c.showQuickTrade = tile.quickTradeEnabled();
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        c.showOhlc = config->chartSettings().showOhlc;
    c.topRightOverlay = topRightOverlay();
    m_historyBadge->setShown(tile.isLoadingMore());
    c.symbolName = tile.prefix + tile.suffix;
    c.symbolPrefix = tile.prefix;
    c.symbolSuffix = tile.suffix;
    c.isFutures = tile.type.trimmed().toUpper() == QLatin1String("FUTURES");
    c.intervalLabel = TradePlatform::getIntervalName(tile.interval);
    c.pointerMode = m_controller.chartPointerMode();
    c.showTradeLines = tile.showTradeLines();
    c.tradeLines = tile.displayTradeLines();
    c.quickTradeAmount = tile.quickTradeAmount();
    const LumtraChartLiveValues live = liveValues();
    c.quickBuyPrice = live.quickBuyPrice;
    c.quickSellPrice = live.quickSellPrice;
    ChartWindowModel *raw = m_tile.get();
    c.onIndicatorRemoved = [this](const IndicatorInstancePtr &instance) {
        if (instance)
            m_controller.removeChartIndicatorFromWidget(instance->renderer(), m_tile);
    };
    c.onQuickAmountChanged = [raw](double amount) { raw->quickTradeAmount.set(amount); };
    c.quickAmountNote = [raw](double amount) {
        // The current account's exchange gives the step, as for the order the pad sends.
        auto *accounts = ServiceLocator::instance().find<AccountCache>();
        const auto *config = ServiceLocator::instance().find<ConfigService>();
        const std::optional<QVariantMap> account = accounts ? accounts->currentLoggedInAccount() : std::nullopt;
        if (!config || !account)
            return QString();
        return HomeQuickTrade::roundingNote(*config, account->value(QStringLiteral("platform")).toString().trimmed(),
                                            *raw, amount, HomeQuickTrade::referencePrice(*raw, OrderSide::buy));
    };
    c.onQuickBuyTap = [this] { m_controller.submitQuickTradeOrder(m_tile, OrderSide::buy); };
    c.onQuickSellTap = [this] { m_controller.submitQuickTradeOrder(m_tile, OrderSide::sell); };
    c.onDepthTap = [this] { m_controller.openDepthWindow(m_tile, this); };
    c.onTradeLineTap = [raw](const LumtraTradeLineTapDetails &d) { raw->handleTradeLineTap(d); };
    c.onTradeLineChanged = [raw](const LumtraTradeLineChangeDetails &d) { raw->updateTradeLine(d); };
    c.onTradeLineChangeEnd = [raw](const LumtraTradeLineChangeDetails &d) { raw->commitTradeLine(d); };
    c.onTradeLineRemoveRequested = [raw](const LumtraTradeLineRemoveDetails &d) { raw->removeTradeLine(d); };
    return c;
}

LumtraChartLiveValues ChartTilePanel::liveValues() const
{
    const ChartWindowModel &tile = *m_tile;
    const double reference = !tile.klines().isEmpty() ? tile.klines().last().close : 0.0;
    const double price = tile.lastPrice() > 0 ? tile.lastPrice() : reference;
    return {tile.lastPrice(), tile.lastTakerBuyPrice().value_or(price), tile.lastTakerSellPrice().value_or(price)};
}

void ChartTilePanel::scheduleLiveRefresh()
{
    m_refreshLater.request();
}

void ChartTilePanel::refreshLiveValues()
{
    // Loading, without candles or before the chart exists the tile shows what a whole refresh decides.
    if (!m_chart || m_tile->isLoading() || m_tile->klines().isEmpty() || m_stack->currentWidget() != m_chartHost)
        return refreshChart();
    m_refreshLater.done();
    m_candles->follow(m_tile->klines());
    m_chart->setLiveValues(liveValues());
}

void ChartTilePanel::refreshChart()
{
    m_refreshLater.done();
    if (m_tile->isLoading()) {
        m_stack->setCurrentWidget(loadingPage());
        return;
    }
    if (m_tile->klines().isEmpty()) {
        const QString failure = m_tile->historyFailure();
        m_emptyView->setText(failure.isEmpty() ? Translation::text(QStringLiteral("no_candlestick_data")) : failure);
        m_stack->setCurrentWidget(m_emptyView);
        return;
    }
    if (!m_chart) {
        m_chart = new LumtraChartWidget(*m_tile->chartController, *m_tile->drawingController, chartConfig(), {},
                                        m_chartHost);
        m_chartHost->layout()->addWidget(m_chart);
        showChartOnTileFill();
        // Any press in the chart activates the tile without taking the press.
        m_chart->installEventFilter(this);
        for (QWidget *child : m_chart->findChildren<QWidget *>())
            child->installEventFilter(this);
    } else {
        m_chart->setConfig(chartConfig());
    }
    m_stack->setCurrentWidget(m_chartHost);
}

void ChartTilePanel::showChartOnTileFill()
{
    // The chart's own background may be see-through: inside the tile's
    // border it stands on the tile's plain fill, which it then paints itself,
    // so that Qt paints none of the tile's layers beneath a live tick. A
    // maximised tile's chart reaches the tile's bottom border line, which
    // must show through.
    m_chart->setBackdrop(m_maximized ? std::nullopt : std::optional<QRgb>(kTileFill));
}

void ChartTilePanel::toggleMaximized()
{
    m_controller.setActiveChartWindowKey(HomeController::chartWindowKey(*m_tile));
    m_controller.toggleChartMaximized();
}

bool ChartTilePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        // Checked, not cast blindly: the header also gets enter, hover and paint events.
        auto *mouse = dynamic_cast<QMouseEvent *>(event);
        switch (mouse ? event->type() : QEvent::None) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                m_headerPress = mouse->globalPosition();
                m_board.startDrag(m_tile, mouse->globalPosition());
                m_board.activate(m_tile);
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_headerPress) {
                m_board.updateDrag(m_tile, mouse->globalPosition());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_headerPress) {
                m_headerPress.reset();
                m_board.endDrag(m_tile);
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
            toggleMaximized();
            return true;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A press reaches the filter once per widget it passes on its way up.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->timestamp() != m_lastChartPress || mouse->timestamp() == 0) {
            m_lastChartPress = mouse->timestamp();
            m_board.activate(m_tile);
            if (mouse->button() == Qt::RightButton)
                showContextMenu(mouse->globalPosition());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChartTilePanel::setActiveLook(bool active)
{
    // The header and its texts paint their own looks: no style sheet for
    // each of their widgets to match when it is polished and painted.
    m_active = active;
    static_cast<TileHeader *>(m_header)->setActive(active);
    const QColor text = active ? QColor(Qt::white) : QColor::fromRgba(AppColors::text);
    setLabelLook(m_title, text, 12, QFont::DemiBold);
    if (m_contractTag)
        setLabelLook(m_contractTag, text, 10, QFont::Normal);
    setLabelLook(m_intervalMark, text, 12, QFont::Normal);
    // The title's weight: one font for both.
    setLabelLook(m_interval, text, 12, QFont::DemiBold);
}

void ChartTilePanel::setMaximizedLook(bool maximized)
{
    // Whether the header shows once the tile does: a tile not shown yet is
    // not laid out again at every placement.
    if (m_maximized == maximized && m_header->isVisibleTo(this) == !maximized)
        return;
    m_maximized = maximized;
    m_header->setVisible(!maximized);
    for (QWidget *edge : std::as_const(m_edges))
        edge->setVisible(true);
    static_cast<QVBoxLayout *>(m_chartHost->layout())
        ->setContentsMargins(maximized ? 8 : 5, 0, maximized ? 8 : 5, maximized ? 0 : 5);
    if (m_chart) {
        showChartOnTileFill();
        m_chart->setConfig(chartConfig());
    }
    update();
}

void ChartTilePanel::placeEdges()
{
    const int band = static_cast<int>(geometry::kHandleBand);
    m_edges[0]->setGeometry(0, 0, band, height());
    m_edges[1]->setGeometry(width() - band, 0, band, height());
    m_edges[2]->setGeometry(0, height() - band, width(), band);
    for (QWidget *edge : std::as_const(m_edges))
        edge->raise();
}

void ChartTilePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeEdges();
}

void ChartTilePanel::paintEvent(QPaintEvent *)
{
    m_painted = true;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_maximized ? 0 : 4;
    painter.setPen(QColor(m_active ? 0xFF4A4A4A : 0xFF333333));
    painter.setBrush(QColor(kTileFill));
    painter.drawRoundedRect(box, radius, radius);
}
