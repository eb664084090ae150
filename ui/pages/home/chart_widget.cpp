#include "ui/pages/home/chart_widget.h"

#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/async.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/widget_background.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_context_menu_service.h"
#include "ui/pages/home/home_controller.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kToolStyle = QStringLiteral("QToolButton{color:#B2B2B2;border:none;padding:2px 6px;font-size:12px;}"
                                          "QToolButton:hover{color:#FFFFFF;background:#333333;border-radius:3px;}"
                                          "QToolButton:checked{color:#FF5714;}");

// A row of tool buttons that take their looks from its one sheet, set before
// any button exists: parsed once for them all, and no button polished twice.
QWidget *toolButtonRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setStyleSheet(kToolStyle);
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    return row;
}

// A button of a row made by toolButtonRow, added to its layout.
QToolButton *toolButton(const QString &name, const QString &text, const QString &tooltip, QWidget *row)
{
    auto *button = new QToolButton(row);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    row->layout()->addWidget(button);
    return button;
}

} // namespace

// ---- Strip ------------------------------------------------------------------------

ChartTileStrip::ChartTileStrip(HomeController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("homeChartStrip"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    fillWidgetBackground(line, AppColors::body);
    column->addWidget(line);
    column->addSpacing(5);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedHeight(22);
    m_row = new QWidget;
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(8, 0, 8, 0);
    m_rowLayout->setSpacing(6);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    // The tabs take their looks from the row's one sheet, set before any tab
    // exists: parsed once for all tabs, and no tab is polished twice.
    m_row->setStyleSheet(
        QStringLiteral("QToolButton{color:#909090;background:#262626;border:none;border-radius:3px;"
                       "padding:0 10px;font-size:11px;}"
                       "QToolButton[activeTab=\"true\"]{color:#FFFFFF;background:#3A3A3A;border:none;"
                       "border-radius:3px;border-bottom:1.5px solid #FF5714;padding:0 10px;font-size:11px;}"));
    // The strip shows what lies under it.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    row->addWidget(m_scroll, 1);
    row->addSpacing(6);
    QWidget *scrollButtons = toolButtonRow(this);
    auto *left = ::toolButton(QStringLiteral("scrollLeft"), QStringLiteral("‹"),
                              Translation::text(QStringLiteral("scroll_left")), scrollButtons);
    auto *right = ::toolButton(QStringLiteral("scrollRight"), QStringLiteral("›"),
                               Translation::text(QStringLiteral("scroll_right")), scrollButtons);
    connect(left, &QToolButton::clicked, this, [this] { scrollBy(-160); });
    connect(right, &QToolButton::clicked, this, [this] { scrollBy(160); });
    row->addWidget(scrollButtons);
    column->addLayout(row);
    column->addSpacing(5);

    m_subscriptions << controller.chartWindows.listen([this](const auto &) { rebuild(); })
                    << controller.activeChartWindowKey.listen([this](const auto &) { rebuild(); });
    rebuild();
}

QString ChartTileStrip::tabLabel(const ChartWindowModel &tile)
{
    QString label = tile.prefix + tile.suffix;
    if (tile.type == QLatin1String("Futures")) {
        try {
            label += QLatin1Char(' ') + TradePlatformRouter::getDataSourceService().buildContractTag(tile.symbol);
        } catch (const std::exception &) {
            // No exchange serves the data source: the tab shows no tag.
        }
    }
    return label + QStringLiteral(" - ") + TradePlatform::getIntervalName(tile.interval);
}

void ChartTileStrip::scrollBy(int dx)
{
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    bar->setValue(std::clamp(bar->value() + dx, 0, bar->maximum()));
}

void ChartTileStrip::rebuild()
{
    // A tab may be the sender of the click that rebuilds the strip.
    for (QToolButton *tab : std::as_const(m_tabs)) {
        tab->hide();
        m_rowLayout->removeWidget(tab);
        tab->deleteLater();
    }
    m_tabs.clear();
    m_tileSubscriptions.clear();
    // The strip keeps its height while empty, so that the board's size does
    // not jump when the first tile opens or the last one closes.
    const QList<ChartTile> tiles = m_controller.chartWindows();
    const QString activeKey = m_controller.activeChartWindowKey();
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const ChartTile tile = tiles[i];
        const QString key = HomeController::chartWindowKey(*tile);
        const bool active = activeKey.isEmpty() ? i == tiles.size() - 1 : key == activeKey;
        auto *tab = new QToolButton(m_row);
        // Before the tab's first polish, which matches the row's rules once.
        tab->setProperty("activeTab", active);
        tab->setObjectName(QStringLiteral("chartTab:") + key);
        tab->setText(tabLabel(*tile) + (tile->isMinimized() ? QStringLiteral("  ⤢") : QString()));
        tab->setCursor(Qt::PointingHandCursor);
        std::weak_ptr<ChartWindowModel> weak = tile;
        connect(tab, &QToolButton::clicked, this, [this, weak] {
            auto tile = weak.lock();
            if (!tile)
                return;
            if (tile->isMinimized())
                m_controller.restoreChartWindow(tile);
            else
                m_controller.setActiveChartWindowKey(HomeController::chartWindowKey(*tile));
        });
        m_rowLayout->insertWidget(static_cast<int>(i), tab);
        m_tabs.append(tab);
        m_tileSubscriptions << tile->isMinimized.listen([this](bool) { rebuild(); });
    }
}

// ---- Chart area --------------------------------------------------------------------

ChartWidget::ChartWidget(HomeController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("homeChartWidget"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolBar());
    m_board = new ChartBoard(controller);
    // The tiles' context menus open in this host, 230 px wide.
    ContextMenuHost::Options menuOptions;
    menuOptions.menuWidth = 230;
    m_menuHost = new ContextMenuHost(m_board, menuOptions, this);
    column->addWidget(m_menuHost, 1);
    m_strip = new ChartTileStrip(controller, this);
    column->addWidget(m_strip);
    // A minimised tile flies into its tab.
    m_board->setTabLocator([this](const QString &key) -> QWidget * {
        // The strip's newest tabs show and get their boxes after the frame;
        // the board asks for one now.
        QToolButton *found = nullptr;
        for (QToolButton *tab : m_strip->tabs()) {
            if (tab->isHidden() && !tab->testAttribute(Qt::WA_WState_ExplicitShowHide))
                tab->show();
            if (tab->objectName() == QStringLiteral("chartTab:") + key)
                found = tab;
        }
        if (found && found->parentWidget()->layout())
            found->parentWidget()->layout()->activate();
        return found;
    });

    // The tools bar follows the active tile.
    m_subscriptions << controller.activeChartWindowKey.listen([this](const QString &) { m_toolsBar->rebuild(); })
                    << controller.chartWindows.listen([this](const QList<ChartTile> &) { m_toolsBar->rebuild(); });
    m_subscriptions << controller.isChartMaximized.listen([this](bool) { refreshToolBarRight(); })
                    << controller.activeChartWindowKey.listen([this](const QString &) { refreshToolBarRight(); })
                    << controller.chartWindows.listen([this](const QList<ChartTile> &) { refreshToolBarRight(); });
    refreshToolBarRight();
}

ChartTile ChartWidget::resolveActiveWindow() const
{
    const QList<ChartTile> tiles = m_controller.chartWindows();
    if (tiles.isEmpty())
        return nullptr;
    if (ChartTile active = m_controller.findChartWindow(m_controller.activeChartWindowKey()))
        return active;
    return tiles.last();
}

QToolButton *ChartWidget::toolButton(const QString &name) const
{
    return findChild<QToolButton *>(name);
}

// The chart tools bar driving the active tile; the window buttons of a
// maximised tile join it at its right when a tile is first maximised.
QWidget *ChartWidget::buildToolBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("homeChartToolBar"));
    m_toolBarRow = new QHBoxLayout(bar);
    m_toolBarRow->setContentsMargins(0, 0, 0, 0);
    m_toolBarRow->setSpacing(2);
    ChartToolsBar::Options tools;
    tools.activeWindowResolver = [this] { return resolveActiveWindow(); };
    tools.actions.refresh = [this](const ChartTile &tile) { runDetached(m_controller.refreshChartData(tile)); };
    tools.actions.changeInterval = [this](const QString &interval, const ChartTile &tile) {
        m_controller.changeChartInterval(interval, tile);
    };
    tools.actions.gridArrange = [this] { m_controller.requestArrangeWindows(); };
    tools.actions.columnArrange = [this] { m_controller.requestColumnArrangeWindows(); };
    m_toolsBar = new ChartToolsBar(m_controller.chartPointerMode, tools, bar);
    m_toolBarRow->addWidget(m_toolsBar, 1);
    return bar;
}

// Stand-ins for the header a maximised tile does not show.
void ChartWidget::buildMaximizedButtons()
{
    QWidget *bar = m_toolBarRow->parentWidget();
    m_maximizedButtons = toolButtonRow(bar);
    m_maximizedButtons->layout()->setContentsMargins(0, 0, 15, 0);
    m_maximizedButtons->layout()->setSpacing(6);
    auto *minimize = ::toolButton(QStringLiteral("maximized.minimize"), QStringLiteral("—"),
                                  Translation::text(QStringLiteral("minimize_window")), m_maximizedButtons);
    auto *restore = ::toolButton(QStringLiteral("maximized.restore"), QStringLiteral("❐"),
                                 Translation::text(QStringLiteral("maximize_restore_window")), m_maximizedButtons);
    auto *close = ::toolButton(QStringLiteral("maximized.close"), QStringLiteral("✕"),
                               Translation::text(QStringLiteral("close_window")), m_maximizedButtons);
    connect(minimize, &QToolButton::clicked, this, [this] {
        if (ChartTile tile = resolveActiveWindow())
            m_controller.minimizeChartWindow(tile);
    });
    connect(restore, &QToolButton::clicked, this, [this] {
        ChartTile tile = resolveActiveWindow();
        if (!tile)
            return;
        m_controller.setActiveChartWindowKey(HomeController::chartWindowKey(*tile));
        if (tile->isMinimized())
            m_controller.restoreChartWindow(tile);
        else
            m_controller.toggleChartMaximized();
        refreshToolBarRight();
    });
    connect(close, &QToolButton::clicked, this, [this] {
        if (ChartTile tile = resolveActiveWindow())
            m_controller.closeChartWindow(*tile);
    });
    m_toolBarRow->addWidget(m_maximizedButtons);
}

void ChartWidget::refreshToolBarRight()
{
    if (!m_maximizedButtons) {
        if (!m_controller.isChartMaximized())
            return;
        buildMaximizedButtons();
    }
    m_maximizedButtons->setVisible(m_controller.isChartMaximized());
    // The tile the buttons act on can be a minimised one (the maximised tile
    // was closed and the last tile took over): the middle button restores it.
    const ChartTile tile = resolveActiveWindow();
    toolButton(QStringLiteral("maximized.restore"))
        ->setToolTip(Translation::text(tile && tile->isMinimized() ? QStringLiteral("restore_window")
                                                                   : QStringLiteral("maximize_restore_window")));
}
