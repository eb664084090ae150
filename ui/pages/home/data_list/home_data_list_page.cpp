#include "ui/pages/home/data_list/home_data_list_page.h"

#include "chart/src/utils/text_size_cache.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Log times read in the zone the trader chose.
QString logTimeZone()
{
    const auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->timeZoneId() : QString();
}

constexpr double kTabInset = 8;
constexpr double kTabGap = 8;
constexpr double kTabLeading = 16;
constexpr int kNavBarHeight = 34;
const QColor kBorder = QColor::fromRgba(0xFF303030);
const QColor kAccent = QColor::fromRgba(0xFFFF5714);

QFont tabFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Holds a child filling it (the rebuilt content of a tab). The old content
// goes off screen at once: its deletion waits for the event loop, and until
// then it would still show under the new one.
void replaceChild(QWidget *area, QWidget *child)
{
    auto *layout = static_cast<QVBoxLayout *>(area->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(child);
}

// Small grey tags on a dark face, 4 px apart, shrunk together to fit.
class ChipStrip : public QWidget {
public:
    explicit ChipStrip(QStringList chips) : m_chips(std::move(chips)) { setFixedHeight(15); }
    QSize sizeHint() const override { return {int(std::ceil(naturalWidth())), 15}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double natural = naturalWidth();
        const double scale = natural > width() && natural > 0 ? width() / natural : 1.0;
        painter.scale(scale, scale);
        painter.setFont(chipFont());
        double x = 0;
        for (const QString &chip : m_chips) {
            const QString text = Translation::text(chip);
            const double w = QFontMetricsF(chipFont()).horizontalAdvance(text) + 6;
            const QRectF box(x, 1, w, 13);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(0xFF303030));
            painter.drawRoundedRect(box, 2, 2);
            painter.setPen(QColor::fromRgba(0xFFB2B2B2));
            painter.drawText(box, Qt::AlignCenter, text);
            x += w + 4;
        }
    }

private:
    static QFont chipFont()
    {
        QFont font;
        font.setPixelSize(10);
        return font;
    }
    double naturalWidth() const
    {
        double total = 0;
        for (const QString &chip : m_chips)
            total += QFontMetricsF(chipFont()).horizontalAdvance(Translation::text(chip)) + 6 + 4;
        return std::max(0.0, total - 4);
    }
    QStringList m_chips;
};

// The sub-tab buttons of the open-order and history lists, stacked from the top.
class SubTabColumn : public QWidget {
public:
    SubTabColumn(QStringList labels, int active, std::function<void(int)> onChosen)
        : m_labels(std::move(labels)), m_active(active), m_onChosen(std::move(onChosen))
    {
        setCursor(Qt::PointingHandCursor);
    }
    QRectF buttonRect(int i) const { return QRectF(6, 6 + i * 34, width() - 12, 30); }
    // Wide enough for the longest label with its button's insets.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(labelFont());
        double widest = 0;
        for (const QString &label : m_labels)
            widest = std::max(widest, metrics.horizontalAdvance(label));
        return {int(std::ceil(widest)) + 2 * (6 + 10), 6 + int(m_labels.size()) * 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor::fromRgba(0xFF1A1A1A));
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), kBorder);
        painter.setFont(labelFont());
        for (int i = 0; i < m_labels.size(); ++i) {
            const QRectF box = buttonRect(i);
            if (i == m_active) {
                painter.setPen(QPen(QColor::fromRgba(0xFF3B3B3B), 1));
                painter.setBrush(QColor::fromRgba(0xFF2A2A2A));
                painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            }
            painter.setPen(i == m_active ? QColor(Qt::white) : QColor::fromRgba(0xFF808080));
            const QRectF text = box.adjusted(10, 0, -10, 0);
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                             painter.fontMetrics().elidedText(m_labels[i], Qt::ElideRight, int(text.width())));
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        for (int i = 0; i < m_labels.size(); ++i) {
            if (buttonRect(i).contains(event->position()) && m_onChosen) {
                m_onChosen(i);
                return;
            }
        }
    }

private:
    static QFont labelFont()
    {
        QFont font;
        font.setPixelSize(12);
        return font;
    }
    QStringList m_labels;
    int m_active;
    std::function<void(int)> m_onChosen;
};

} // namespace

// --- tab bar ---

HomeDataListTabBar::HomeDataListTabBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kNavBarHeight);
    setCursor(Qt::PointingHandCursor);
}

double HomeDataListTabBar::tabWidth(const QString &title)
{
    return textAdvance(tabFont(), title) + 2 * kTabInset;
}

void HomeDataListTabBar::setTitles(const QStringList &titles, int active)
{
    if (titles == m_titles && active == m_active)
        return;
    m_titles = titles;
    m_active = active;
    update();
    if (onActiveRectMeasured) {
        const QRectF rect = tabRect(active);
        onActiveRectMeasured(rect.left(), rect.width());
    }
}

const QList<double> &HomeDataListTabBar::tabWidths() const
{
    const QFont font = tabFont();
    if (m_widthsTitles != m_titles || m_widthsFont != font) {
        m_widths.clear();
        for (const QString &title : m_titles)
            m_widths.append(tabWidth(title));
        m_widthsTitles = m_titles;
        m_widthsFont = font;
    }
    return m_widths;
}

QRectF HomeDataListTabBar::tabRect(int index) const
{
    const QList<double> &widths = tabWidths();
    double x = kTabLeading;
    for (int i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        if (i == index)
            return QRectF(x, height() - 28, w, 28);
        x += w + kTabGap;
    }
    return {};
}

QList<QPair<double, double>> HomeDataListTabBar::baselineSegments(double left, double width, double total)
{
    QList<QPair<double, double>> segments;
    const double gapStart = std::clamp(left, 0.0, total);
    const double gapEnd = std::clamp(left + width, 0.0, total);
    if (gapStart > 0)
        segments.append({0, gapStart});
    if (gapEnd < total)
        segments.append({gapEnd, total});
    return segments;
}

void HomeDataListTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(tabFont());
    const QRectF active = tabRect(m_active);
    for (const auto &[from, to] : baselineSegments(active.left(), active.width(), width()))
        painter.fillRect(QRectF(from, height() - 1, to - from, 1), kBorder);
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF rect = tabRect(i);
        if (i == m_active) {
            QPainterPath path;
            path.moveTo(rect.bottomLeft());
            path.lineTo(rect.left(), rect.top() + 2);
            path.quadTo(rect.topLeft(), rect.topLeft() + QPointF(2, 0));
            path.lineTo(rect.right() - 2, rect.top());
            path.quadTo(rect.topRight(), rect.topRight() + QPointF(0, 2));
            path.lineTo(rect.bottomRight());
            painter.fillPath(path, QColor::fromRgba(0xFF2A2A2A));
            painter.setPen(QPen(kBorder, 1));
            painter.drawPath(path);
            painter.setPen(Qt::white);
            painter.drawText(rect, Qt::AlignCenter, m_titles[i]);
            const double textWidth = rect.width() - 2 * kTabInset;
            painter.fillRect(QRectF(rect.left() + kTabInset, rect.bottom() - 5, textWidth, 1), kAccent);
        } else {
            painter.setPen(QColor::fromRgba(0xFF808080));
            painter.drawText(rect, Qt::AlignCenter, m_titles[i]);
        }
    }
}

void HomeDataListTabBar::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_titles.size(); ++i) {
        if (tabRect(i).contains(event->position()) && onTabClicked) {
            onTabClicked(i);
            return;
        }
    }
}

// --- page ---

namespace {

// Posted on a release inside the panel, handled once the release's own events are.
QEvent::Type pressOverEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

HomeDataListPage::HomeDataListPage(QWidget *parent) : QWidget(parent)
{
    auto &locator = ServiceLocator::instance();
    m_controller = locator.find<HomeDataListController>();
    if (!m_controller)
        m_controller = &locator.put<HomeDataListController>(std::make_unique<HomeDataListController>());

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF1E1E1E));
    setPalette(pal);

    m_inner = new QWidget;
    auto *column = new QVBoxLayout(m_inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *nav = new QWidget(m_inner);
    nav->setFixedHeight(kNavBarHeight);
    auto *navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(0, 0, 15, 0);
    navRow->setSpacing(20);
    m_tabBar = new HomeDataListTabBar(nav);
    m_tabBar->onTabClicked = [this](int index) { m_controller->switchMainTab(index); };
    m_tabBar->onActiveRectMeasured = [this](double left, double width) {
        if (std::abs(left - m_controller->activeTabLeft()) >= 0.5
            || std::abs(width - m_controller->activeTabWidth()) >= 0.5) {
            m_controller->activeTabLeft.set(left);
            m_controller->activeTabWidth.set(width);
        }
    };
    navRow->addWidget(m_tabBar, 1);
    column->addWidget(nav);
    m_contentArea = new QWidget(m_inner);
    auto *contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentArea, 1);

    // General menu inside, the position menu around it.
    ContextMenuHost::Options general;
    general.menuWidth = 150;
    m_menuHost = new ContextMenuHost(m_inner, general);
    ContextMenuHost::Options position;
    position.menuWidth = 200;
    m_positionMenuHost = new ContextMenuHost(m_menuHost, position, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_positionMenuHost);

    m_controller->runtimeLogNearLatest = [this] {
        return !m_logView || !m_logView->isVisible() || m_logView->verticalScrollBar()->value() <= 24;
    };
    m_controller->runtimeLogScrollToLatest = [this] {
        if (m_logView && std::abs(m_logView->verticalScrollBar()->value()) >= 1)
            m_logView->verticalScrollBar()->setValue(0);
    };
    watchSources();
    rebuildNow();
    qApp->installEventFilter(this);
}

bool HomeDataListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && (widget == this || isAncestorOf(widget)))
            m_press = Press::held;
    } else if (event->type() == QEvent::MouseButtonRelease && m_press == Press::held) {
        // A button may run its action in an event it posts on the release
        // (after taking the focus off a field); the low priority lets every
        // such event go first.
        m_press = Press::releasing;
        QCoreApplication::postEvent(this, new QEvent(pressOverEvent()), Qt::LowEventPriority);
    }
    return QWidget::eventFilter(watched, event);
}

bool HomeDataListPage::event(QEvent *event)
{
    if (event->type() != pressOverEvent())
        return QWidget::event(event);
    m_press = Press::none;
    if (m_rebuildAfterRelease) {
        m_rebuildAfterRelease = false;
        scheduleRebuild();
    }
    return true;
}

HomeDataListPage::~HomeDataListPage()
{
    *m_alive = false;
    Translation::removeLocaleListener(m_localeListener);
    m_subscriptions.clear();
    // The controller goes with the page (unless the locator was reset first).
    if (ServiceLocator::instance().find<HomeDataListController>() == m_controller) {
        m_controller->runtimeLogNearLatest = {};
        m_controller->runtimeLogScrollToLatest = {};
        ServiceLocator::instance().remove<HomeDataListController>();
    }
}

void HomeDataListPage::watchSources()
{
    const auto rebuild = [this](const auto &) { scheduleRebuild(); };
    HomeDataListController &c = *m_controller;
    m_subscriptions << c.currentTabIndex.listen(rebuild) << c.futuresOpenOrderTypeIndex.listen(rebuild)
                    << c.futuresHistoryOrderTypeIndex.listen(rebuild) << c.searchKeyword.listen(rebuild)
                    << c.futuresRefreshing.listen(rebuild) << c.updates.listen(rebuild)
                    << c.pendingFuturesOpenOrderModifies.revision.listen(rebuild)
                    << c.pendingFuturesPositionTpSl.revision.listen(rebuild)
                    << c.pendingSpotOpenOrderTpSl.revision.listen(rebuild)
                    << c.cancelingFuturesOrderKeys.listen(rebuild) << c.closingFuturesPositionKeys.listen(rebuild)
                    << c.partialClosingFuturesPositionKeys.listen(rebuild) << c.spotCancelingKeys.listen(rebuild)
                    << c.runtimeLogEntries.listen(rebuild);
    auto &locator = ServiceLocator::instance();
    if (auto *orders = locator.find<OrderService>()) {
        for (auto *list :
             {&orders->spotOpenOrders, &orders->spotOrderHistory, &orders->spotTradeHistory, &orders->futuresPositions,
              &orders->futuresOpenOrders, &orders->futuresOrderHistory, &orders->futuresPositionHistory})
            m_subscriptions << list->listen(rebuild);
    }
    if (auto *config = locator.find<ConfigService>())
        m_subscriptions << config->marketMode.listen(rebuild);
    if (auto *cache = locator.find<AccountCache>())
        m_subscriptions << cache->apiAccounts().listen(rebuild);
    m_localeListener = Translation::addLocaleListener([this] { scheduleRebuild(); });
}

void HomeDataListPage::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    const std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired())
            return;
        // A release lost to a modal dialog must not hold the lists forever.
        const bool held = m_press == Press::held && QGuiApplication::mouseButtons() != Qt::NoButton;
        if (held || m_press == Press::releasing) {
            m_rebuildScheduled = false;
            m_rebuildAfterRelease = true;
            return;
        }
        m_press = Press::none;
        rebuildNow();
    });
}

void HomeDataListPage::rebuildNow()
{
    m_rebuildScheduled = false;
    rebuildTabs();
    rebuildSearchField();
    // A cell being edited keeps its text: the grid waits until editing ends.
    if (m_editingCells > 0) {
        m_contentStale = true;
        return;
    }
    m_contentStale = false;
    rebuildContent();
}

void HomeDataListPage::rebuildTabs()
{
    const QStringList titles = m_controller->buildTabsWithCount();
    m_tabBar->setTitles(titles, std::clamp(m_controller->currentTabIndex(), 0, int(titles.size()) - 1));
}

void HomeDataListPage::rebuildSearchField()
{
    const int tab = m_controller->currentTabIndex();
    if (m_search && m_searchTab == tab)
        return;
    delete m_search;
    m_searchTab = tab;
    InputWidget::Options options;
    options.fontSize = 12;
    options.onChanged = [this](const QString &text) { m_controller->searchKeyword.set(text); };
    m_search = InputWidget::search(kBorder, QMargins(5, 0, 5, 0), QColor::fromRgba(0xFF222222),
                                   m_controller->isRuntimeLogTabActive() ? QStringLiteral("search_logs")
                                                                         : QStringLiteral("search_asset"),
                                   4, 26, options);
    m_search->setObjectName(QStringLiteral("data_list_search_tab_%1").arg(tab));
    m_search->setFixedHeight(22);
    m_search->setFixedWidth(int(std::clamp(width() * 0.18, 120.0, 180.0)));
    static_cast<QHBoxLayout *>(m_tabBar->parentWidget()->layout())->addWidget(m_search, 0, Qt::AlignVCenter);
}

void HomeDataListPage::rebuildContent()
{
    const int last = int(m_controller->currentTabs().size()) - 1;
    const int index = std::clamp(m_controller->currentTabIndex(), 0, last);
    if (index == last) {
        showRuntimeLog();
        return;
    }
    if (!m_controller->isFuturesMode()) {
        showContent(buildSpotList(index));
        return;
    }
    switch (index) {
    case 0:
        showContent(buildFuturesPositionList());
        break;
    case 1:
        showContent(buildFuturesLimitList());
        break;
    case 2:
        showContent(buildFuturesLimitHistoryList());
        break;
    default:
        showContent(buildFuturesPositionHistoryList());
        break;
    }
}

void HomeDataListPage::showContent(TabContent content)
{
    if (!m_table || content.kind != m_contentKind) {
        m_contentKind = content.kind;
        auto *root = new QWidget;
        auto *row = new QHBoxLayout(root);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *right = new QWidget(root);
        auto *stack = new QVBoxLayout(right);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        m_table = new AppTable(std::move(content.table), right);
        stack->addWidget(m_table, 1);
        row->addWidget(right, 1);
        replaceChild(m_contentArea, root);
        m_content = root;
        m_logView = nullptr;
    } else {
        m_table->setOptions(std::move(content.table));
    }
    // The side column and the bottom bar are rebuilt each time.
    auto *row = static_cast<QHBoxLayout *>(m_content->layout());
    auto *stack = static_cast<QVBoxLayout *>(m_table->parentWidget()->layout());
    for (QLayout *layout : {static_cast<QLayout *>(row), static_cast<QLayout *>(stack)}) {
        for (int i = layout->count() - 1; i >= 0; --i) {
            QWidget *w = layout->itemAt(i)->widget();
            if (w && w != m_table && w != m_table->parentWidget()) {
                QLayoutItem *item = layout->takeAt(i); // ours once taken, as the widget is
                delete item->widget();
                delete item;
            }
        }
    }
    if (content.left) {
        content.left->setFixedWidth(std::max(130, content.left->sizeHint().width()));
        row->insertWidget(0, content.left);
    }
    if (content.bottom)
        stack->addWidget(content.bottom);
}

// --- runtime log ---

void HomeDataListPage::showRuntimeLog()
{
    if (!m_logView) {
        m_contentKind = QStringLiteral("log");
        m_table = nullptr;
        auto *view = new QTextEdit;
        view->setObjectName(QStringLiteral("runtimeLogView"));
        view->setReadOnly(true);
        view->setFrameShape(QFrame::NoFrame);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setStyleSheet(QStringLiteral("QTextEdit{background:transparent;color:#B2B2B2;font-size:12px;"
                                           "padding:8px 12px;}"));
        connect(view, &QTextEdit::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { showRuntimeLogContextMenu(view->viewport()->mapToGlobal(pos)); });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { m_controller->handleRuntimeLogScroll(); });
        m_logView = view;
        m_content = view;
        replaceChild(m_contentArea, view);
    }
    const QList<RuntimeLogEntry> entries = m_controller->runtimeLogEntries();
    QStringList lines;
    for (const RuntimeLogEntry &entry : entries)
        lines.append(entry.text(logTimeZone()));
    if (lines.isEmpty()) {
        m_logView->setAlignment(Qt::AlignCenter);
        m_logView->setPlainText(Translation::text(QStringLiteral("no_logs")));
        return;
    }
    const int offset = m_logView->verticalScrollBar()->value();
    m_logView->setPlainText(lines.join(QLatin1Char('\n')));
    m_logView->verticalScrollBar()->setValue(offset);
}

void HomeDataListPage::showRuntimeLogContextMenu(QPoint globalPosition)
{
    if (!m_menuHost)
        return;
    QStringList shown;
    for (const RuntimeLogEntry &entry : m_controller->runtimeLogEntries())
        shown.append(entry.text(logTimeZone()));
    const auto *log = ServiceLocator::instance().find<LogService>();
    const bool canClear = log && !log->runtimeLogs().isEmpty();
    ContextMenuItem copy = ContextMenuItem::entry(
        Translation::text(QStringLiteral("copy")),
        shown.isEmpty() ? std::function<void()>{} : [shown] {
            const QString text = shown.join(QLatin1Char('\n'));
            if (!text.trimmed().isEmpty())
                QApplication::clipboard()->setText(text);
        },
        QStringLiteral("copy_runtime_logs"));
    copy.icon = IconSpec::svg(QStringLiteral("assets/svg/copy.svg"), 13);
    ContextMenuItem clear =
        ContextMenuItem::entry(Translation::text(QStringLiteral("clear_label")),
                               canClear ? std::function<void()>{[] {
                                   if (auto *service = ServiceLocator::instance().find<LogService>())
                                       service->clearRuntimeLogs();
                               }}
                                        : std::function<void()>{},
                               QStringLiteral("clear_runtime_logs"));
    clear.icon = IconSpec::svg(QStringLiteral("assets/svg/remove.svg"), 13);
    runDetached(m_menuHost->showAt(m_menuHost->window()->mapFromGlobal(globalPosition), {copy, clear}));
}

// --- shared grid parts ---

AppTableOptions HomeDataListPage::grid(QList<AppTableColumn> columns, QList<QVariantMap> rows,
                                       std::function<void(QWidget *, const QVariantMap &, QPoint)> onSecondary,
                                       bool loadingBar, const QString &emptyKey) const
{
    AppTableOptions options;
    options.columns = std::move(columns);
    options.rows = std::move(rows);
    options.headerHeight = 26;
    options.rowHeight = 36;
    options.emptyView = [emptyKey] { return emptyState(emptyKey); };
    options.showHeaderLoadingBar = loadingBar;
    options.onRowSecondaryTapDown = std::move(onSecondary);
    // The row actions stay in reach however narrow the window.
    options.pinLastColumn = !options.columns.isEmpty() && options.columns.last().field == QLatin1String("operate");
    return options;
}

AppTableColumn HomeDataListPage::column(const QString &title, const QString &field, double width,
                                        std::function<QWidget *(const QVariantMap &, const QVariant &)> cell)
{
    AppTableColumn c;
    c.title = title;
    c.field = field;
    c.width = width;
    c.cellBuilder = std::move(cell);
    return c;
}

QWidget *HomeDataListPage::emptyState(const QString &key)
{
    TextWidget::Options options;
    options.style = TextStyle{QColor::fromRgba(0xFF808080), 12, 400};
    options.textAlign = Qt::AlignCenter;
    auto *text = new TextWidget(key, options);
    text->setObjectName(QStringLiteral("dataListEmptyState"));
    return text;
}

QWidget *HomeDataListPage::textCell(const QString &text, QColor color, int weight)
{
    TextWidget::Options options;
    options.style = TextStyle{color, 12, weight};
    options.softWrap = false;
    options.maxLines = 1;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(text, options);
}

QWidget *HomeDataListPage::accountCell(const QVariantMap &row, std::optional<QColor> color)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QString platform = RowReaders::trimmed(row.value(QStringLiteral("platform")));
    const QString logo = platform.isEmpty() ? QString()
                                            : TradePlatform::getPlatformValue(QStringLiteral("logo"), platform);
    if (!logo.isEmpty()) {
        IconWidget::Options icon;
        icon.size = 13;
        layout->addWidget(IconWidget::svg(logo, icon));
    }
    const QString name = RowReaders::trimmed(row.value(QStringLiteral("account")));
    layout->addWidget(textCell(name.isEmpty() ? QStringLiteral("--") : name,
                               color.value_or(QColor::fromRgba(0xFFB2B2B2))),
                      1);
    return cell;
}

QWidget *HomeDataListPage::symbolCell(const QVariantMap &row, const QStringList &chips)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    column->addWidget(
        textCell(GeneralUtils::normalizeSymbolPair(RowReaders::text(row.value(QStringLiteral("symbol")))), Qt::white));
    column->addWidget(new ChipStrip(chips));
    return cell;
}

QWidget *HomeDataListPage::sideCell(const QVariant &side)
{
    // Every venue's rows name the side BUY or SELL; the cell shows it in the UI's language.
    const QString text = RowReaders::upper(side);
    const bool buy = text == QLatin1String("BUY");
    return textCell(buy                             ? QStringLiteral("buy")
                    : text == QLatin1String("SELL") ? QStringLiteral("sell")
                                                    : text,
                    buy ? QColor::fromRgba(0xFF32A5E4) : QColor::fromRgba(0xFFED201D));
}

QWidget *HomeDataListPage::subTabColumn(const QStringList &labels, int active, std::function<void(int)> onChosen) const
{
    auto *column = new SubTabColumn(labels, active, std::move(onChosen));
    column->setObjectName(QStringLiteral("dataListSubTabs"));
    return column;
}

QWidget *HomeDataListPage::trackEditing(QWidget *cell)
{
    auto *inline_ = static_cast<InlineTpSlCell *>(cell);
    const std::weak_ptr<bool> alive = m_alive;
    inline_->onEditingChanged = [this, alive](bool editing) {
        if (alive.expired())
            return;
        m_editingCells += editing ? 1 : -1;
        if (m_editingCells == 0 && m_contentStale)
            scheduleRebuild();
    };
    return cell;
}

QWidget *HomeDataListPage::legCell(bool takeProfit, double value, const QString &text, const QString &hintKey,
                                   const QString &name, LegSubmit submit)
{
    InlineTpSlCell::Options options;
    options.displayText = text;
    if (value > 0)
        options.value = value;
    options.hintKey = hintKey;
    options.textColor = takeProfit ? QColor::fromRgba(0xFF5ECC89) : QColor::fromRgba(0xFFED201D);
    options.onSubmit = [submit, takeProfit](double price) {
        return takeProfit ? submit(price, std::nullopt, false, false) : submit(std::nullopt, price, false, false);
    };
    options.onClear = [submit, takeProfit] { return submit(std::nullopt, std::nullopt, takeProfit, !takeProfit); };
    options.onError = [this](const QString &message) { showTpSlModifyErrorDialog(message); };
    auto *cell = new InlineTpSlCell(options);
    cell->setObjectName(name);
    return trackEditing(cell);
}

void HomeDataListPage::showTpSlModifyErrorDialog(const QString &message)
{
    errorAlert(message, QStringLiteral("modify_failed"));
}

void HomeDataListPage::errorAlert(const QString &message, const QString &title)
{
    runDetached(awaitErrorAlert(this, title, message));
}

QCoro::Task<> HomeDataListPage::awaitErrorAlert(QPointer<QWidget> context, QString title, QString message)
{
    if (!context)
        co_return;
    AppAlertOptions options;
    options.title = std::move(title);
    co_await AppAlertDialog::show(context, message, AppAlertType::Error, std::move(options));
}

QString HomeDataListPage::formatCloseQuantity(double value)
{
    QString text = QString::number(value, 'f', 8);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString HomeDataListPage::fullPrecisionText(double value)
{
    return value > 0 ? QString::number(value, 'f', QLocale::FloatingPointShortest) : QString();
}
