#include "ui/pages/depth_window/depth_window_page.h"

#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/depth_window/depth_chart_widget.h"
#include "ui/pages/depth_window/depth_controller.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/market_window_openers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QRgb kBidText = 0xFF5ECC89;
constexpr QRgb kAskText = 0xFFED201D;

QString hex(QRgb color)
{
    return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QLabel *label(const QString &text, const QString &style, Qt::Alignment align, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style + QStringLiteral("background:transparent;"));
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

// One level row: price, quantity, cumulative, with the quantity bar behind.
class LevelRow final : public QWidget {
public:
    LevelRow(const DepthPoint &point, double ratio, QRgb color, Rx<std::optional<int>> &hover, int index,
             QWidget *parent)
        : QWidget(parent), m_ratio(ratio), m_color(color), m_hover(hover), m_index(index)
    {
        setFixedHeight(20);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 4, 0);
        row->addWidget(label(DepthPage::formatLevelPrice(point.price),
                             QStringLiteral("color:%1;font-size:11px;").arg(hex(color)), Qt::AlignLeft, this),
                       1);
        row->addWidget(label(NumberFormatUtils::formatCompact(point.quantity),
                             QStringLiteral("color:#D0D0D0;font-size:11px;"), Qt::AlignRight, this),
                       1);
        row->addWidget(label(NumberFormatUtils::formatCompact(point.cumulative),
                             QStringLiteral("color:#D0D0D0;font-size:11px;"), Qt::AlignRight, this),
                       1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_hover() == m_index)
            painter.fillRect(rect(), QColor(255, 87, 20, 26));
        QColor from = QColor::fromRgba(m_color);
        from.setAlphaF(0.25);
        QColor to = from;
        to.setAlphaF(0.05);
        const QRectF bar(0, 1, width() / 3.0 * m_ratio, height() - 2);
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillRect(bar, gradient);
    }
    void enterEvent(QEnterEvent *) override { m_hover.set(m_index); }
    void leaveEvent(QEvent *) override
    {
        if (m_hover() == m_index)
            m_hover.set(std::nullopt);
    }

private:
    double m_ratio;
    QRgb m_color;
    Rx<std::optional<int>> &m_hover;
    int m_index;
};

std::function<void()> closerOf(const QString &windowId)
{
    return [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
}

} // namespace

// ---- Opening -------------------------------------------------------------------------------

QCoro::Task<> DepthPage::show(QWidget *context, QString symbol, QString type, std::optional<QString> mode)
{
    co_await MarketWindowOpeners::showDepth(context, std::move(symbol), std::move(type), std::move(mode));
}

double DepthPage::resolveChartHeight(std::optional<double> bodyHeight)
{
    const double h = bodyHeight && std::isfinite(*bodyHeight) ? *bodyHeight : 536;
    return std::clamp(h - 340, 150.0, 190.0);
}

QString DepthPage::formatLevelPrice(double price)
{
    if (price != 0 && (std::abs(price) < 1e-6 || std::abs(price) >= 1e21))
        return QString::number(price, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(price, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

double DepthPage::barRatio(double quantity, double largest)
{
    if (largest <= 0)
        return 0;
    const double ratio = std::clamp(quantity / largest, 0.0, 1.0);
    return ratio > 0 && ratio < 0.03 ? 0.03 : ratio;
}

// ---- View ----------------------------------------------------------------------------------

DepthPage::DepthPage(QString title, DepthController &controller, QString windowId, std::function<void()> onClose,
                     QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("depthPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#depthPage{background:#303030;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = title;
    // The market in the user's language ("BTCUSDT 合约").
    const QString type = controller.type().trimmed();
    const QString market = type.compare(QStringLiteral("Spot"), Qt::CaseInsensitive) == 0
                               ? Translation::text(QStringLiteral("spot_label"))
                           : type.compare(QStringLiteral("Futures"), Qt::CaseInsensitive) == 0
                               ? Translation::text(QStringLiteral("futures_label"))
                               : type;
    bar.centerTitle = controller.symbol() + QLatin1Char(' ') + market;
    bar.onClose = std::move(onClose);
    bar.nativeDrag = !windowId.isEmpty();
    column->addWidget(new WindowTitleBar(bar, this));

    m_stack = new QStackedWidget(this);
    auto *loading = new QWidget(m_stack);
    auto *loadingRow = new QVBoxLayout(loading);
    auto *loadingBar = new LoadingBar(100, loading);
    loadingBar->setFixedWidth(300);
    loadingRow->addWidget(loadingBar, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_chart = new DepthChartWidget(m_stack);
    m_stack->addWidget(m_chart);
    auto *retry = label(Translation::text(QStringLiteral("depth_snapshot_retrying")),
                        QStringLiteral("color:#B2B2B2;font-size:13px;"), Qt::AlignCenter, m_stack);
    retry->setObjectName(QStringLiteral("depthRetryText"));
    retry->setWordWrap(true);
    m_stack->addWidget(retry);
    column->addWidget(m_stack);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:#4B4C4E;"));
    column->addWidget(divider);

    auto *lists = new QHBoxLayout;
    lists->setContentsMargins(8, 6, 8, 10);
    lists->setSpacing(10);
    for (bool bids : {true, false}) {
        auto *side = new QVBoxLayout;
        side->setSpacing(2);
        side->addWidget(
            label(QStringLiteral("● ")
                      + Translation::text(bids ? QStringLiteral("trading_depth_bids")
                                               : QStringLiteral("trading_depth_asks")),
                  QStringLiteral("color:%1;font-size:12px;font-weight:600;").arg(hex(bids ? kBidText : kAskText)),
                  Qt::AlignLeft, this));
        auto *header = new QHBoxLayout;
        header->setContentsMargins(4, 0, 4, 0);
        const QString grey = QStringLiteral("color:#808080;font-size:11px;");
        header->addWidget(label(Translation::text(QStringLiteral("price")), grey, Qt::AlignLeft, this), 1);
        header->addWidget(label(Translation::text(QStringLiteral("quantity")), grey, Qt::AlignRight, this), 1);
        header->addWidget(label(Translation::text(QStringLiteral("cumulative_quantity")), grey, Qt::AlignRight, this),
                          1);
        side->addLayout(header);
        auto *list = new QVBoxLayout;
        list->setSpacing(0);
        side->addLayout(list);
        side->addStretch(1);
        (bids ? m_bidList : m_askList) = list;
        lists->addLayout(side, 1);
    }
    column->addLayout(lists, 1);

    const auto again = [this](const auto &) { refresh(); };
    m_subscriptions << controller.isLoading.listen(again) << controller.depthBook.listen(again)
                    << controller.isRetrying.listen(again);
    refresh();
}

int DepthPage::contentState() const
{
    return m_stack->currentIndex();
}

void DepthPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void DepthPage::refresh()
{
    const double chartHeight = resolveChartHeight(height() > 34 ? std::optional<double>(height() - 34) : std::nullopt);
    m_stack->setFixedHeight(int(chartHeight) + DepthChartWidget::kHeaderHeight + 22);
    if (m_controller.isLoading()) {
        m_stack->setCurrentIndex(0);
    } else if (m_controller.isRetrying() && !m_controller.depthBook()) {
        m_stack->setCurrentIndex(2);
    } else {
        m_chart->setBook(m_controller.bidPoints(), m_controller.askPoints(), chartHeight);
        m_stack->setCurrentIndex(1);
    }
    fillList(m_bidList, true);
    fillList(m_askList, false);
}

void DepthPage::fillList(QVBoxLayout *list, bool bids)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    const QList<DepthPoint> points = (bids ? m_controller.bidPoints() : m_controller.askPoints()).mid(0, 10);
    double largest = 0;
    for (const DepthPoint &point : points)
        largest = std::max(largest, point.quantity);
    for (int i = 0; i < points.size(); ++i) {
        auto *row = new LevelRow(points[i], barRatio(points[i].quantity, largest), bids ? kBidText : kAskText,
                                 bids ? m_controller.bidHoverIndex : m_controller.askHoverIndex, i, this);
        row->setObjectName((bids ? QStringLiteral("bidRow:") : QStringLiteral("askRow:")) + QString::number(i));
        list->addWidget(row);
    }
}

// ---- Scene page -----------------------------------------------------------------------------

DepthStandalonePage::DepthStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_tag(DepthController::serviceTag(entry.id()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const WindowArguments &arguments = entry.arguments();
    const QString symbol = arguments.value(QStringLiteral("symbol")).toString().trimmed();
    const QString type = arguments.value(QStringLiteral("type")).toString().trimmed();
    const QVariant modeValue = arguments.value(QStringLiteral("mode"));
    const std::optional<QString> mode = modeValue.isValid() && !modeValue.isNull()
                                            ? std::optional(modeValue.toString().trimmed())
                                            : std::nullopt;
    const auto close = closerOf(entry.id());
    if (symbol.isEmpty() || type.isEmpty()) {
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background:#303030;"));
        WindowTitleBar::Options bar;
        bar.title = entry.title();
        bar.onClose = close;
        bar.nativeDrag = true;
        layout->addWidget(new WindowTitleBar(bar));
        auto *message = label(Translation::text(QStringLiteral("depth_window_invalid_params")),
                              QStringLiteral("color:#8A8A8A;font-size:13px;"), Qt::AlignCenter, this);
        message->setObjectName(QStringLiteral("invalidDepthWindowArguments"));
        layout->addWidget(message, 1);
        return;
    }
    auto controller = std::make_unique<DepthController>();
    controller->setOrderData(symbol, type, mode);
    m_controller = &ServiceLocator::instance().put<DepthController>(std::move(controller), PutOptions{false, m_tag});
    m_page = new DepthPage(entry.title(), *m_controller, entry.id(), close);
    layout->addWidget(m_page);
}

DepthStandalonePage::~DepthStandalonePage()
{
    if (!m_controller)
        return;
    delete m_page;
    ServiceLocator::instance().remove<DepthController>(m_tag);
}

void DepthStandalonePage::registerSceneBuilder()
{
    if (auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                          -> QWidget * { return new DepthStandalonePage(entry, context); },
                                      AppWindowSceneType::Depth);
}
