#include "ui/pages/home/blueprint_tile_mount.h"

#include "ui/kit/app_alert_dialog.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "core/i18n/translation.h"
#include "core/market/chart_window_model.h"
#include "core/orders/service/account_cache.h"
#include "core/accounts/account_key_utils.h"
#include "ui/pages/home/resource_management/resource_management_rules.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace BlueprintTileMount {

namespace {

void showRefusal(QWidget *context, const QString &message)
{
    AppAlertOptions options;
    options.title = QStringLiteral("operation_failed");
    runDetached(AppAlertDialog::show(context, message, AppAlertType::Error, options));
}

QCoro::Task<> runDialog(QPointer<QWidget> context, BlueprintTradeMountWindowRequest request)
{
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows) {
        showRefusal(context, i18n(QStringLiteral("blueprint_trade_mount_window_manager_not_registered")));
        co_return;
    }
    if (context)
        if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(context))
            request.parentWindowId = entry->id();
    QString failure;
    try {
        co_await windows->showTradeMountDialog(context.data(), std::move(request));
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty() && context)
        showRefusal(context, failure);
}

} // namespace

void showDialog(QWidget *context, BlueprintTradeMountWindowRequest request)
{
    runDetached(runDialog(context, std::move(request)));
}

std::optional<BlueprintTradeMount> mountFor(const QList<BlueprintTradeMount> &mounts, const QString &symbol,
                                            const QString &marketType, const QString &accountKey)
{
    const QString wantedSymbol = ChartWindowModel::normalizeMountedBlueprintSymbol(symbol);
    const QString wantedMarket = ChartWindowModel::normalizeMountedBlueprintMarketType(marketType);
    std::optional<BlueprintTradeMount> best;
    for (const BlueprintTradeMount &mount : mounts) {
        if (ChartWindowModel::normalizeMountedBlueprintSymbol(mount.symbol) != wantedSymbol
            || ChartWindowModel::normalizeMountedBlueprintMarketType(enumName(mount.marketType)) != wantedMarket
            || !ChartWindowModel::mountedBlueprintBelongsToAccount(mount, accountKey))
            continue;
        const auto rank = [](const BlueprintTradeMount &m) {
            return std::pair(ResourceManagementRules::statusRank(m.status), -m.updatedAtMs);
        };
        if (!best || rank(mount) < rank(*best))
            best = mount;
    }
    return best;
}

} // namespace BlueprintTileMount

// ---- Drop target ---------------------------------------------------------------------

BlueprintTradeMountDropTarget::BlueprintTradeMountDropTarget(QString symbol, QString marketType, QWidget *child,
                                                             QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_marketType(std::move(marketType))
{
    setObjectName(QStringLiteral("blueprintTradeMountDropTarget"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("blueprintDropHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,87,20,40);border:1px dashed #FF5714;"
                                         "border-radius:4px;color:#FFFFFF;font-size:14px;font-weight:600;}"));
    m_hint->hide();
}

bool BlueprintTradeMountDropTarget::isHintShown() const
{
    return m_hint->isVisible();
}

void BlueprintTradeMountDropTarget::setHintShown(bool shown)
{
    if (shown) {
        m_hint->setText(i18n(QStringLiteral("mount_blueprint")) + QStringLiteral("\n") + m_symbol);
        m_hint->setGeometry(rect().adjusted(4, 4, -4, -4));
        m_hint->raise();
    }
    m_hint->setVisible(shown);
}

void BlueprintTradeMountDropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !BlueprintTradeMountDragPayload::readFrom(*event->mimeData()))
        return event->ignore();
    event->acceptProposedAction();
    setHintShown(true);
}

void BlueprintTradeMountDropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && BlueprintTradeMountDragPayload::readFrom(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BlueprintTradeMountDropTarget::dragLeaveEvent(QDragLeaveEvent *)
{
    setHintShown(false);
}

void BlueprintTradeMountDropTarget::dropEvent(QDropEvent *event)
{
    setHintShown(false);
    const std::optional<BlueprintTradeMountDragPayload> payload =
        event->mimeData() ? BlueprintTradeMountDragPayload::readFrom(*event->mimeData()) : std::nullopt;
    if (!payload)
        return event->ignore();
    event->acceptProposedAction();
    BlueprintTradeMountWindowRequest request;
    request.blueprintId = payload->blueprintId;
    request.symbol = m_symbol;
    request.marketType = m_marketType.trimmed();
    BlueprintTileMount::showDialog(this, std::move(request));
}

void BlueprintTradeMountDropTarget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isHintShown())
        m_hint->setGeometry(rect().adjusted(4, 4, -4, -4));
}

// ---- Mounted badge -------------------------------------------------------------------

ChartMountedBlueprintBadge::ChartMountedBlueprintBadge(QString symbol, QString marketType, QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_marketType(std::move(marketType))
{
    setObjectName(QStringLiteral("chartMountedBlueprintBadge"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *locator = &ServiceLocator::instance();
    if (auto *root = locator->find<BlueprintResourceController>())
        if (BlueprintTradeMountStore *store = root->tradeMountService())
            m_subscriptions << store->mounts().listen([this](const auto &) { refresh(); });
    if (auto *accounts = locator->find<AccountCache>())
        m_subscriptions << accounts->apiAccounts().listen([this](const auto &) { refresh(); });
    refresh();
}

void ChartMountedBlueprintBadge::refresh()
{
    std::optional<BlueprintTradeMount> found;
    auto *root = ServiceLocator::instance().find<BlueprintResourceController>();
    if (BlueprintTradeMountStore *store = root ? root->tradeMountService() : nullptr) {
        QString accountKey;
        if (auto *accounts = ServiceLocator::instance().find<AccountCache>())
            accountKey = AccountKeyUtils::resolve(accounts->currentLoggedInAccount());
        found = BlueprintTileMount::mountFor(store->mounts().value(), m_symbol, m_marketType, accountKey);
    }
    m_mount = std::move(found);
    setVisible(m_mount.has_value());
    updateGeometry();
    update();
}

namespace {

QString statusKey(BlueprintTradeMountStatus status)
{
    switch (status) {
    case BlueprintTradeMountStatus::running:
        return QStringLiteral("running");
    case BlueprintTradeMountStatus::paused:
        return QStringLiteral("paused");
    case BlueprintTradeMountStatus::error:
        return QStringLiteral("error");
    case BlueprintTradeMountStatus::stopped:
        break;
    }
    return QStringLiteral("stopped");
}

} // namespace

QString ChartMountedBlueprintBadge::text() const
{
    if (!m_mount)
        return {};
    const QString name = m_mount->blueprintName.trimmed();
    return (name.isEmpty() ? i18n(QStringLiteral("blueprint")) : name) + QStringLiteral(" · ")
           + i18n(statusKey(m_mount->status));
}

bool ChartMountedBlueprintBadge::event(QEvent *event)
{
    // Built when asked, so it follows the current language.
    if (event->type() == QEvent::ToolTip && m_mount) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           i18n(QStringLiteral("runtime_mode")) + QStringLiteral(": ")
                               + i18n(m_mount->isLive() ? QStringLiteral("live_trading") : QStringLiteral("paper_trading"))
                               + QStringLiteral("\n") + ResourceManagementRules::mountTitle(*m_mount),
                           this);
        return true;
    }
    return QWidget::event(event);
}

QSize ChartMountedBlueprintBadge::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 26, 20);
}

void ChartMountedBlueprintBadge::paintEvent(QPaintEvent *)
{
    if (!m_mount)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor status = QColor::fromRgba(ResourceManagementRules::statusColor(m_mount->status));
    painter.setPen(QColor(status.red(), status.green(), status.blue(), 150));
    painter.setBrush(QColor(0xCC1E222D));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(status);
    painter.drawEllipse(QPointF(11, box.center().y()), 3.5, 3.5);
    painter.setPen(QColor(0xFFE0E0E0));
    const QRectF textBox = box.adjusted(19, 0, -7, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

void ChartMountedBlueprintBadge::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mount || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    BlueprintTradeMountWindowRequest request;
    request.blueprintId = m_mount->blueprintId;
    request.symbol = m_symbol;
    request.marketType = m_marketType.trimmed();
    request.initialMount = m_mount;
    request.initialTabIndex = 1;
    BlueprintTileMount::showDialog(this, std::move(request));
}
