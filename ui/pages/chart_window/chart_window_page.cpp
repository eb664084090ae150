#include "ui/pages/chart_window/chart_window_page.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/chart_history_loading_badge.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/window_body.h"
#include "ui/pages/chart_window/chart_context_menus.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/chart_window/chart_window_controller.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/depth_window/depth_window_page.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/home/chart_space_key_guard.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/shortcuts/app_shortcut_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

QLabel *barText(const QString &text, QRgb color, int size, bool semiBold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#%1;font-size:%2px;%3")
                             .arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                             .arg(size)
                             .arg(semiBold ? QStringLiteral("font-weight:600;") : QString()));
    return label;
}

} // namespace

ChartWindowPage::ChartWindowPage(QString tag, QString title, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_tag(std::move(tag)), m_title(std::move(title)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("chartWindowPage"));
    ChartWindowController *controller = this->controller();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    WindowChartStyleBar::Options bar;
    bar.centerBuilder = [this](bool focused) { return buildTitleContent(focused); };
    bar.onClose = [this] {
        if (m_onClose)
            m_onClose();
    };
    bar.enlarge = WindowChartStyleBar::Enlarge::ToggleFullScreen;
    m_titleBar = new WindowChartStyleBar(bar, this);
    m_titleBar->setObjectName(QStringLiteral("chartWindowCustomBar"));
    column->addWidget(m_titleBar);

    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (controller) {
        controller->showError = [this](const QString &message) {
            AppAlertDialog::Options options;
            options.title = QStringLiteral("operation_failed");
            runDetached(ignoreFailure(AppAlertDialog::show(this, message, AppAlertType::Error, options)));
        };
        m_toolsBar = new ChartToolsBarCore(
            controller->chart().pointerMode, [this] { return ChartToolsBarContext::forChartWindow(this); }, content);
        body->addWidget(m_toolsBar);
    }
    auto *divider = new QWidget(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#303030;"));
    body->addWidget(divider);
    ContextMenuHost::Options menu;
    menu.menuWidth = 230;
    m_menuHost = new ContextMenuHost(buildChartArea(), menu, content);
    body->addWidget(m_menuHost, 1);

    new AppShortcutHost(content, {{QStringLiteral("global"), QString(), 0}, {QStringLiteral("chart"), QString(), 20}});
    WindowBody::Options bodyOptions;
    bodyOptions.color = QColor::fromRgba(0xFF262626);
    column->addWidget(new WindowBody(content, bodyOptions), 1);

    if (!controller)
        return;
    ChartWindowModel &chart = controller->chart();
    auto refresh = [this](const auto &) { refreshChart(); };
    // A live tick sets the price just before the candles, and a trade flush
    // sets both taker prices: those wait for the end of this turn, so one
    // refresh takes them all.
    auto refreshLater = [this](const auto &) { scheduleRefresh(); };
    m_subscriptions << chart.klines.listen(refresh) << chart.isLoading.listen(refresh)
                    << chart.isLoadingMore.listen(refresh) << chart.quickTradeEnabled.listen(refresh)
                    << chart.showTradeLines.listen(refresh) << chart.lastPrice.listen(refreshLater)
                    << controller->chartStyle.listen(refresh) << chart.pointerMode.listen(refresh)
                    << chart.indicators.listen(refresh) << chart.tradeLines.listen(refresh)
                    << chart.focusedTradeLineGroupKey.listen(refresh) << chart.quickTradeAmount.listen(refresh)
                    << chart.lastTakerBuyPrice.listen(refreshLater) << chart.lastTakerSellPrice.listen(refreshLater)
                    << chart.historyFailure.listen(refresh)
                    << controller->intervalChanged.listen([this](const QString &) {
                           if (m_titleBar)
                               m_titleBar->update();
                           refreshChart();
                       });
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        m_subscriptions << config->chartSettings.listen(refresh);
    refreshChart();
}

ChartWindowPage::~ChartWindowPage()
{
    if (ChartWindowController *controller = this->controller())
        controller->showError = nullptr;
}

ChartWindowController *ChartWindowPage::controller() const
{
    return ServiceLocator::instance().find<ChartWindowController>(m_tag);
}

QString ChartWindowPage::formatIntervalLabel(const QString &interval)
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

QWidget *ChartWindowPage::buildTitleContent(bool focused)
{
    ChartWindowController *controller = this->controller();
    const QRgb textColor = focused ? 0xFFFFFFFF : 0xFFB2B2B2;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chartWindowTitle"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(IconSpec::svg(QStringLiteral("assets/svg/chart_icon.svg"), 14).create(content));
    row->addSpacing(8);
    const QString name = controller ? (controller->prefix() + controller->suffix()).trimmed() : QString();
    auto *symbol = barText(name.isEmpty() ? m_title : name, textColor, 13, true, content);
    symbol->setObjectName(QStringLiteral("chartWindowSymbol"));
    row->addWidget(symbol);
    row->addSpacing(6);
    if (controller && controller->type() == QLatin1String("Futures")) {
        QString tag;
        try {
            tag = TradePlatformRouter::getDataSourceService().buildContractTag(controller->symbol());
        } catch (const std::exception &) {
            // No exchange serves the data source: no contract label.
        }
        if (!tag.isEmpty()) {
            auto *contract = barText(tag, textColor, 10, false, content);
            contract->setObjectName(QStringLiteral("chartWindowContract"));
            row->addWidget(contract);
            row->addSpacing(6);
        }
    }
    IconSpec arrow = IconSpec::svg(QStringLiteral("assets/svg/arrow_right.svg"), 14,
                                   QColor::fromRgba(focused ? 0xFFFFFFFF : 0xFF808080));
    row->addWidget(arrow.create(content));
    row->addSpacing(6);
    auto *interval = barText(controller ? formatIntervalLabel(controller->interval()) : QString(), textColor, 13, true,
                             content);
    interval->setObjectName(QStringLiteral("chartWindowInterval"));
    row->addWidget(interval);
    if (controller) {
        // The interval label follows interval changes.
        m_subscriptions << controller->intervalChanged.listen(
            [interval = QPointer<QLabel>(interval)](const QString &value) {
                if (interval)
                    interval->setText(formatIntervalLabel(value));
            });
    }
    return content;
}

QWidget *ChartWindowPage::buildChartArea()
{
    ChartWindowController *controller = this->controller();
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("chartWindowArea"));

    auto *loading = new QWidget(m_stack);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto *name = new QLabel(controller ? controller->symbolName() : QString(), loading);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color:#FF5714;font-size:30px;font-weight:700;"));
    loadingColumn->addWidget(name);
    loadingColumn->addSpacing(20);
    auto *bar = new LoadingBar(100, loading);
    bar->setFixedWidth(300);
    loadingColumn->addWidget(bar, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    auto *empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("chartWindowNoData"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *message = new QLabel(Translation::text(QStringLiteral("no_candlestick_data")), empty);
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color:#808080;font-size:13px;"));
    emptyColumn->addWidget(message);
    // Why no candles came, and that they are asked for again.
    m_emptyReason = new QLabel(empty);
    m_emptyReason->setObjectName(QStringLiteral("chartWindowNoDataReason"));
    m_emptyReason->setAlignment(Qt::AlignCenter);
    m_emptyReason->setWordWrap(true);
    m_emptyReason->setStyleSheet(QStringLiteral("color:#6A6A6A;font-size:12px;"));
    m_emptyReason->hide();
    emptyColumn->addSpacing(6);
    emptyColumn->addWidget(m_emptyReason);
    emptyColumn->addSpacing(10);
    // At least 72 × 30, and as wide as its label needs in either language.
    ButtonWidget::Options retryOptions;
    retryOptions.padding = QMargins(12, 0, 12, 0);
    retryOptions.height = 30;
    ButtonWidget *retry = ButtonWidget::secondary(
        QStringLiteral("refresh"),
        [this] {
            if (ChartWindowController *c = this->controller())
                runDetached(c->refreshChartData());
        },
        retryOptions);
    retry->setObjectName(QStringLiteral("chartWindowRefresh"));
    retry->setMinimumWidth(72);
    emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_stack->addWidget(empty);

    m_chartHost = new QWidget(m_stack);
    auto *hostLayout = new QVBoxLayout(m_chartHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_chartHost);

    QWidget *content = m_stack;
    if (controller)
        content = new BlueprintTradeMountDropTarget(controller->symbol(), controller->type(), m_stack);
    m_spaceGuard = new ChartSpaceKeyGuard(content);
    return m_spaceGuard;
}

QWidget *ChartWindowPage::chartView() const
{
    return m_chart;
}

int ChartWindowPage::chartState() const
{
    return m_stack->currentIndex();
}

QWidget *ChartWindowPage::topRightOverlay()
{
    if (m_topRight)
        return m_topRight;
    ChartWindowController *controller = this->controller();
    m_topRight = new QWidget(this);
    auto *row = new QHBoxLayout(m_topRight);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new ChartMountedBlueprintBadge(controller->symbol(), controller->type(), m_topRight), 1);
    row->addSpacing(8);
    const auto style = controller->chartStyle() ? controller->chartStyle() : std::make_shared<LumtraChartStyle>();
    m_historyBadge = new ChartHistoryLoadingBadge(false, style->localizations().loadingHistory(), m_topRight);
    m_historyBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_historyBadge);
    return m_topRight;
}

LumtraChartWidgetConfig ChartWindowPage::chartConfig()
{
    ChartWindowController *controller = this->controller();
    ChartWindowModel &chart = controller->chart();
    LumtraChartWidgetConfig c;
    m_candles->follow(chart.klines());
    c.candles = m_candles;
    c.indicatorRenderers = chart.indicators();
    QPointer<ChartWindowPage> self(this);
    c.onLoadMore = [self](ChartInteractionHandler::LoadMoreDone done) {
        ChartWindowController *controller = self ? self->controller() : nullptr;
        if (!controller) {
            if (done)
                done(false);
            return;
        }
        runDetached([](ChartWindowController *controller, ChartInteractionHandler::LoadMoreDone done) -> QCoro::Task<> {
            co_await controller->loadMoreHistory();
            if (done)
                done(true);
        }(controller, std::move(done)));
    };
    c.currentPrice = chart.lastPrice();
    c.style = controller->chartStyle() ? controller->chartStyle() : std::make_shared<LumtraChartStyle>();
    c.visualController = chart.visualController.get();
    c.showSymbolTitle = true;
    c.showQuickTrade = chart.quickTradeEnabled();
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        c.showOhlc = config->chartSettings().showOhlc;
    c.topRightOverlay = topRightOverlay();
    m_historyBadge->setShown(chart.isLoadingMore());
    c.symbolName = controller->symbolName();
    c.symbolPrefix = controller->prefix();
    c.symbolSuffix = controller->suffix();
    c.isFutures = controller->isFutures();
    c.intervalLabel = TradePlatform::getIntervalName(controller->interval());
    c.pointerMode = chart.pointerMode();
    c.showTradeLines = chart.showTradeLines();
    c.tradeLines = chart.displayTradeLines();
    c.quickTradeAmount = chart.quickTradeAmount();
    const double reference = !chart.klines().isEmpty() ? chart.klines().last().close : 0.0;
    const double price = chart.lastPrice() > 0 ? chart.lastPrice() : reference;
    c.quickBuyPrice = chart.lastTakerBuyPrice().value_or(price);
    c.quickSellPrice = chart.lastTakerSellPrice().value_or(price);
    ChartWindowModel *raw = &chart;
    c.onIndicatorRemoved = [controller](const IndicatorInstancePtr &instance) {
        controller->removeIndicatorFromWidget(instance);
    };
    c.onQuickAmountChanged = [raw](double amount) { raw->quickTradeAmount.set(amount); };
    // The quick-trade buttons of a window open the order window; the prices shown are not sent.
    c.onQuickBuyTap = [this] { openCreateOrder(); };
    c.onQuickSellTap = [this] { openCreateOrder(); };
    c.onDepthTap = [this, controller] {
        runDetached(ignoreFailure(DepthPage::show(this, controller->symbol(), controller->type(), controller->mode())));
    };
    c.onTradeLineTap = [raw](const LumtraTradeLineTapDetails &d) { raw->handleTradeLineTap(d); };
    c.onTradeLineChanged = [raw](const LumtraTradeLineChangeDetails &d) { raw->updateTradeLine(d); };
    c.onTradeLineChangeEnd = [raw](const LumtraTradeLineChangeDetails &d) { raw->commitTradeLine(d); };
    c.onTradeLineRemoveRequested = [raw](const LumtraTradeLineRemoveDetails &d) { raw->removeTradeLine(d); };
    return c;
}

void ChartWindowPage::scheduleRefresh()
{
    m_refreshLater.request();
}

void ChartWindowPage::refreshChart()
{
    m_refreshLater.done();
    ChartWindowController *controller = this->controller();
    if (!controller || controller->isClosed())
        return;
    const ChartWindowModel &chart = controller->chart();
    if (chart.klines().isEmpty()) {
        m_emptyReason->setText(chart.historyFailure());
        m_emptyReason->setVisible(!chart.historyFailure().isEmpty());
        m_stack->setCurrentIndex(chart.isLoading() ? 0 : 1);
        return;
    }
    if (!m_chart) {
        m_chart = new LumtraChartWidget(*chart.chartController, *chart.drawingController, chartConfig(), {},
                                        m_chartHost);
        m_chartHost->layout()->addWidget(m_chart);
        // Right presses anywhere in the chart open the menu without taking the press.
        m_chart->installEventFilter(this);
        for (QWidget *child : m_chart->findChildren<QWidget *>())
            child->installEventFilter(this);
    } else {
        m_chart->setConfig(chartConfig());
    }
    m_stack->setCurrentIndex(2);
}

void ChartWindowPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's first frame starts the controller (once; the main window's
    // frame may come first).
    QTimer::singleShot(0, this, [this] {
        if (ChartWindowController *c = controller())
            c->onReady();
    });
}

bool ChartWindowPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A press reaches the filter once per widget it passes on its way up.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->timestamp() != quint64(m_lastChartPress) || mouse->timestamp() == 0)
            && mouse->button() == Qt::RightButton) {
            m_lastChartPress = mouse->timestamp();
            showChartContextMenu(mouse->globalPosition());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChartWindowPage::showChartContextMenu(QPointF globalPosition)
{
    if (const std::optional<ChartMenuTarget> target = ChartContextMenus::forChartWindow(this))
        ChartContextMenus::show(globalPosition, m_menuHost, *target);
}

void ChartWindowPage::openCreateOrder()
{
    ChartWindowController *controller = this->controller();
    if (!controller)
        return;
    CreateOrderWindowArguments arguments{controller->symbol(), controller->type(), controller->prefix(),
                                         controller->suffix(), controller->mode(), {}};
    ChartWindowModel *chart = &controller->chart();
    QPointer<ChartWindowPage> self(this);
    arguments.currentPrice = [self, chart] { return self && self->controller() ? chart->lastPrice() : 0.0; };
    runDetached(ignoreFailure(CreateOrderPage::show(this, std::move(arguments))));
}
