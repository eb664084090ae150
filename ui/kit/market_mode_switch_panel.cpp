#include "ui/kit/market_mode_switch_panel.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/window_title_bar.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInset = 15;
constexpr int kTopGap = 12;
constexpr int kProgressRowHeight = 16;
constexpr int kBarGap = 6;
constexpr int kBarHeight = 6;
constexpr int kRowsGap = 10;
constexpr int kIconSize = 14;
constexpr int kIconTextGap = 8;
constexpr int kRowSpacing = 15;
constexpr int kBottomGap = 15;

const QColor kGrey = QColor::fromRgba(0xFF808080);
const QColor kAccent = QColor::fromRgba(0xFFFF5714);
const QColor kTrack = QColor::fromRgba(0xFF303030);
const QColor kBoxFill = QColor::fromRgba(0xFF262626);
const QColor kRunning = QColor::fromRgba(0xFF32A5E4);
const QColor kSuccess = QColor::fromRgba(0xFF5ECC89);
const QColor kFailed = QColor::fromRgba(0xFFED201D);

constexpr int kCurrentItemHeight = 16;
constexpr int kCurrentItemGap = 8;

int barBottom()
{
    return kTopGap + kProgressRowHeight + kBarGap + kBarHeight;
}

// The status mark of a task row: grey ring, (spinner), green check, red error.
void paintStatusIcon(QPainter &painter, const QRectF &rect, MarketSwitchTaskStatus status)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = rect.adjusted(1, 1, -1, -1);
    switch (status) {
    case MarketSwitchTaskStatus::pending: {
        QColor ring = kGrey;
        ring.setAlphaF(0.75);
        painter.setPen(QPen(ring, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
        break;
    }
    case MarketSwitchTaskStatus::running:
        break; // a spinner widget sits there
    case MarketSwitchTaskStatus::success: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSuccess);
        painter.drawEllipse(circle);
        QPainterPath check;
        check.moveTo(circle.left() + circle.width() * 0.27, circle.center().y());
        check.lineTo(circle.left() + circle.width() * 0.44, circle.top() + circle.height() * 0.68);
        check.lineTo(circle.left() + circle.width() * 0.74, circle.top() + circle.height() * 0.34);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
        break;
    }
    case MarketSwitchTaskStatus::failed: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kFailed);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const double x = circle.center().x();
        painter.drawLine(QPointF(x, circle.top() + circle.height() * 0.25),
                         QPointF(x, circle.top() + circle.height() * 0.58));
        painter.drawPoint(QPointF(x, circle.top() + circle.height() * 0.76));
        break;
    }
    }
    painter.restore();
}

} // namespace

// ---- Progress body ---------------------------------------------------------

MarketModeSwitchProgressBody::MarketModeSwitchProgressBody(QWidget *parent)
    : QWidget(parent), m_barAnimation(new QVariantAnimation(this))
{
    m_barAnimation->setDuration(280);
    m_barAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_barAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownShare = value.toDouble();
        update();
    });
}

int MarketModeSwitchProgressBody::rowTop(int index) const
{
    const int currentItem = m_currentItem ? kCurrentItemGap + kCurrentItemHeight + kCurrentItemGap / 2 : 0;
    return barBottom() + currentItem + kRowsGap + index * (kIconSize + kRowSpacing);
}

void MarketModeSwitchProgressBody::setCurrentItem(std::optional<QString> item)
{
    m_currentItem = std::move(item);
    placeSpinners();
    updateGeometry();
    update();
}

void MarketModeSwitchProgressBody::setState(double progress, const QList<MarketSwitchTaskState> &tasks)
{
    m_progress = std::clamp(progress, 0.0, 100.0);
    m_tasks = tasks;
    // Each rebuild grows the bar from 0 to its share.
    m_barAnimation->stop();
    m_barAnimation->setStartValue(0.0);
    m_barAnimation->setEndValue(std::clamp(m_progress / 100.0, 0.0, 1.0));
    m_shownShare = 0;
    m_barAnimation->start();
    placeSpinners();
    updateGeometry();
    update();
}

void MarketModeSwitchProgressBody::finishAnimation()
{
    m_barAnimation->stop();
    m_shownShare = std::clamp(m_progress / 100.0, 0.0, 1.0);
    update();
}

void MarketModeSwitchProgressBody::placeSpinners()
{
    qDeleteAll(m_spinners);
    m_spinners.clear();
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].status != MarketSwitchTaskStatus::running)
            continue;
        auto *spinner = new CircularSpinner(kIconSize - 2, kRunning, 1.8, this);
        spinner->setGeometry(kInset + 1, rowTop(i) + 1, kIconSize - 2, kIconSize - 2);
        spinner->show();
        m_spinners.append(spinner);
    }
}

QSize MarketModeSwitchProgressBody::sizeHint() const
{
    const int rows = static_cast<int>(m_tasks.size());
    const int height = rows > 0 ? rowTop(rows - 1) + kIconSize + kBottomGap : rowTop(0) + kBottomGap;
    return {MarketModeSwitchPanel::kBoxWidth, height};
}

void MarketModeSwitchProgressBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int contentWidth = width() - 2 * kInset;
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);

    const QRect progressRow(kInset, kTopGap, contentWidth, kProgressRowHeight);
    painter.setPen(kGrey);
    painter.drawText(progressRow, Qt::AlignLeft | Qt::AlignVCenter, i18n(QStringLiteral("overall_progress")));
    painter.setPen(Qt::white);
    painter.drawText(progressRow, Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(std::lround(m_progress)) + QLatin1Char('%'));

    const QRectF track(kInset, kTopGap + kProgressRowHeight + kBarGap, contentWidth, kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTrack);
    painter.drawRoundedRect(track, 3, 3);
    if (m_shownShare > 0) {
        painter.setBrush(kAccent);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_shownShare, kBarHeight)), 3, 3);
    }

    if (m_currentItem) {
        const QRect line(kInset, barBottom() + kCurrentItemGap, contentWidth, kCurrentItemHeight);
        const QString item = m_currentItem->trimmed().isEmpty() ? i18n(QStringLiteral("preparing"))
                                                                : m_currentItem->trimmed();
        const QString text = i18n(QStringLiteral("current_operation")) + QStringLiteral("\uFF1A") + item;
        painter.setPen(kGrey);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, contentWidth));
    }

    for (int i = 0; i < m_tasks.size(); ++i) {
        const MarketSwitchTaskState &task = m_tasks[i];
        const QRectF icon(kInset, rowTop(i), kIconSize, kIconSize);
        paintStatusIcon(painter, icon, task.status);
        painter.setPen(task.status == MarketSwitchTaskStatus::failed ? kFailed : QColor(Qt::white));
        const QRect label(kInset + kIconSize + kIconTextGap, rowTop(i) - 2, contentWidth - kIconSize - kIconTextGap,
                          kIconSize + 4);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, i18n(task.labelKey));
    }
}

// ---- Panel -------------------------------------------------------------------

SwitchProgressPanel::SwitchProgressPanel(QWidget *parent)
    : QWidget(parent), m_box(new QWidget(this)), m_body(new MarketModeSwitchProgressBody(m_box))
{
    setAttribute(Qt::WA_NoMousePropagation);
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(QStringLiteral("background-color: #262626; border-radius: 6px;"));
    applyDropShadow(m_box, {{QColor::fromRgba(0x66000000), QPointF(0, 4), 18, 0}});
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_body);

    // The mask belongs to the switch: it goes when the mask is hidden.
    m_watchers << ConfigService::to().fullMaskVisible.listen([this](const bool &visible) {
        if (!visible)
            deleteLater();
    });
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void SwitchProgressPanel::showState(const QString &title, double progress, const QList<MarketSwitchTaskState> &tasks)
{
    if (!m_titleBar || m_titleBar->property("title").toString() != title) {
        delete m_titleBar;
        WindowTitleBar::Options options;
        options.title = title;
        options.topRadius = 6;
        m_titleBar = new WindowTitleBar(options, m_box);
        m_titleBar->setProperty("title", title);
        static_cast<QVBoxLayout *>(m_box->layout())->insertWidget(0, m_titleBar);
    }
    m_body->setState(progress, tasks);
    const int height = WindowTitleBar::kHeight + m_body->sizeHint().height();
    m_box->setFixedSize(kBoxWidth, height);
    m_box->move((width() - kBoxWidth) / 2, (this->height() - height) / 2);
}

void SwitchProgressPanel::resizeEvent(QResizeEvent *)
{
    m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
}

// Covers the window: every pointer and wheel event stops here, and the panel
// follows the window's size.
bool SwitchProgressPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool SwitchProgressPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

MarketModeSwitchPanel::MarketModeSwitchPanel(const QString &mode, QWidget *parent)
    : SwitchProgressPanel(parent), m_mode(mode)
{
    ConfigService &config = ConfigService::to();
    const auto rebuildOnChange = [this](const auto &) { rebuild(); };
    m_watchers << config.marketModeSwitchProgress.listen(rebuildOnChange);
    m_watchers << config.marketModeSwitchTasks.listen(rebuildOnChange);
    m_watchers << config.marketModeSwitchTarget.listen(rebuildOnChange);
    rebuild();
}

void MarketModeSwitchPanel::rebuild()
{
    const ConfigService &config = ConfigService::to();
    const QString target = config.marketModeSwitchTarget().trimmed().isEmpty() ? m_mode
                                                                               : config.marketModeSwitchTarget();
    showState(i18n(QStringLiteral("switching_market_mode"), {{QStringLiteral("mode"), target}}),
              config.marketModeSwitchProgress(), config.marketModeSwitchTasks());
}

QWidget *switchMaskHost(QWidget *window)
{
    QWidget *host = window ? window : AppAlertDialog::resolveDialogContext(nullptr);
    return host ? host->window() : nullptr;
}

QWidget *showOverWindow(SwitchProgressPanel *panel, QWidget *host)
{
    if (host) {
        panel->setGeometry(host->rect());
        panel->raise();
        panel->show();
    }
    return panel;
}

QWidget *changeMarketModeView(const QString &mode, QWidget *window)
{
    QWidget *host = switchMaskHost(window);
    return showOverWindow(new MarketModeSwitchPanel(mode, host), host);
}

QObject *MarketModeSwitchWidgetPresenter::buildSwitchView(const QString &mode)
{
    return changeMarketModeView(mode);
}

QCoro::Task<> MarketModeSwitchWidgetPresenter::showWarning(QString titleKey, QString message)
{
    QWidget *context = AppAlertDialog::resolveDialogContext(nullptr);
    if (!context)
        co_return;
    AppAlertOptions options;
    options.title = titleKey;
    co_await AppAlertDialog::show(context, message, AppAlertType::Warning, options);
}

void MarketModeSwitchWidgetPresenter::install()
{
    static MarketModeSwitchWidgetPresenter presenter;
    ServiceLocator::instance().putAlias<MarketModeSwitchPresenter>(presenter, {.permanent = true});
}
