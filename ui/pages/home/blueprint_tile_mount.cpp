#include "ui/pages/home/blueprint_tile_mount.h"

#include "core/accounts/account_key_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/account_cache.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "strategy/mounts/blueprint_chart_mounts.h"
#include "strategy/mounts/blueprint_trade_mount_store.h"
#include "strategy/workspace/blueprint_workspace_service.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/icon_widget.h"
#include "ui/pages/home/resource_management/resource_management_rules.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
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

QCoro::Task<> openFromDrop(QPointer<QWidget> context, QString marketType, BlueprintTradeMountDragPayload payload,
                           QString symbol)
{
    auto *controller = ServiceLocator::instance().find<BlueprintResourceController>();
    if (!controller)
        co_return;
    const QString blueprintId = payload.blueprintId.trimmed();
    const QString wantedSymbol = normalizeMountedBlueprintSymbol(symbol);
    const QString market = normalizeBlueprintTradeMountMarketTypeName(marketType);
    if (blueprintId.isEmpty() || wantedSymbol.isEmpty())
        co_return;
    // The payload is only an id: it names a workspace document, never a file.
    std::optional<BlueprintDocument> document;
    if (BlueprintWorkspaceService *workspace = controller->workspace())
        for (const BlueprintDocument &candidate : workspace->documents())
            if (candidate.id() == blueprintId)
                document = candidate;
    if (document && !blueprintSupportsTradeMountMarket(*document, resolveBlueprintTradeMountMarketType(market))) {
        AppAlertOptions options;
        options.title = QStringLiteral("mount_blueprint");
        co_await AppAlertDialog::show(context,
                                      i18n(QStringLiteral("blueprint_trade_mount_unsupported_market"),
                                           {{QStringLiteral("blueprint"), controller->blueprintDisplayName(*document)},
                                            {QStringLiteral("market"),
                                             i18n(market == u"spot" ? QStringLiteral("spot_label")
                                                                    : QStringLiteral("futures_label"))}}),
                                      AppAlertType::Warning, options);
        co_return;
    }
    BlueprintTradeMountWindowRequest request;
    request.blueprintId = blueprintId;
    request.symbol = wantedSymbol;
    request.marketType = market;
    if (context)
        if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(context))
            request.parentWindowId = entry->id();
    if (!co_await controller->validateBlueprintTradeMountCompile(blueprintId) || !context)
        co_return;
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows) {
        showRefusal(context, i18n(QStringLiteral("blueprint_trade_mount_window_manager_not_registered")));
        co_return;
    }
    QString failure;
    try {
        co_await windows->openTradeMountWindow(context.data(), std::move(request));
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty() && context)
        showRefusal(context, failure);
}

std::optional<BlueprintTradeMount> mountFor(const QList<BlueprintTradeMount> &mounts, const QString &symbol,
                                            const QString &marketType, const QString &accountKey)
{
    const QString wantedSymbol = normalizeMountedBlueprintSymbol(symbol);
    const QString wantedMarket = normalizeMountedBlueprintMarketType(marketType);
    std::optional<BlueprintTradeMount> best;
    for (const BlueprintTradeMount &mount : mounts) {
        if (normalizeMountedBlueprintSymbol(mount.symbol) != wantedSymbol
            || normalizeMountedBlueprintMarketType(enumName(mount.marketType)) != wantedMarket
            || !mountedBlueprintBelongsToAccount(mount, accountKey))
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
    m_hint = new BlueprintDropHint(this);
    m_hint->hide();
}

bool BlueprintTradeMountDropTarget::isHintShown() const
{
    return m_hint->isVisible();
}

void BlueprintTradeMountDropTarget::setHintShown(bool shown)
{
    if (shown) {
        m_hint->setGeometry(rect());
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
    const std::optional<BlueprintTradeMountDragPayload> payload = event->mimeData()
                                                                      ? BlueprintTradeMountDragPayload::readFrom(
                                                                          *event->mimeData())
                                                                      : std::nullopt;
    if (!payload)
        return event->ignore();
    event->acceptProposedAction();
    runDetached(BlueprintTileMount::openFromDrop(this, m_marketType, *payload, m_symbol));
}

void BlueprintTradeMountDropTarget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isHintShown())
        m_hint->setGeometry(rect());
}

// ---- Mounted badge -------------------------------------------------------------------

namespace {
constexpr int kBadgePadding = 6;
}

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

namespace {

// The mode word and the gap after it.
int modeWidth(const QFontMetrics &metrics, const QString &mode)
{
    return metrics.horizontalAdvance(mode) + 6;
}

} // namespace

QString BlueprintTileMount::modeText(const BlueprintTradeMount &mount)
{
    return i18n(mount.isLive() ? QStringLiteral("mount_mode_live") : QStringLiteral("mount_mode_paper"));
}

QRgb BlueprintTileMount::modeColor(const BlueprintTradeMount &mount)
{
    return mount.isLive() ? 0xFFF6465D : 0xFF5B9BFF;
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
    setToolTip(text());
    setVisible(m_mount.has_value());
    updateGeometry();
    update();
}

QString ChartMountedBlueprintBadge::text() const
{
    return m_mount ? m_mount->blueprintName.trimmed() : QString();
}

QString ChartMountedBlueprintBadge::modeText() const
{
    return m_mount ? BlueprintTileMount::modeText(*m_mount) : QString();
}

QSize ChartMountedBlueprintBadge::sizeHint() const
{
    if (!m_mount)
        return QSize(0, 0);
    QFont small = font();
    small.setPixelSize(11);
    const QFontMetrics metrics(small);
    return QSize(std::min(220, 2 * kBadgePadding + 10 + modeWidth(metrics, modeText())
                                   + metrics.horizontalAdvance(text()) + 1),
                 16);
}

void ChartMountedBlueprintBadge::paintEvent(QPaintEvent *)
{
    if (!m_mount)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A filled pill: the badge sits over the chart's legend line on narrow tiles and must stay readable.
    painter.setPen(QPen(QColor::fromRgba(0x33FFFFFF), 1));
    painter.setBrush(QColor::fromRgba(0xF01E222D));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const bool running = m_mount->status == BlueprintTradeMountStatus::running;
    painter.setPen(Qt::NoPen);
    painter.setBrush(running ? QColor::fromRgba(0xFF2EBD85) : QColor::fromRgba(0xFF8A8A8A));
    painter.drawEllipse(QRectF(kBadgePadding, (height() - 5) / 2.0, 5, 5));
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const int mode = modeWidth(metrics, modeText());
    painter.setPen(QColor::fromRgba(BlueprintTileMount::modeColor(*m_mount)));
    painter.drawText(QRectF(kBadgePadding + 10, 0, mode, height()), Qt::AlignVCenter | Qt::AlignLeft, modeText());
    painter.setPen(Qt::white);
    const QRectF textBox(kBadgePadding + 10 + mode, 0, width() - 2 * kBadgePadding - 10 - mode, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(small).elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

void ChartMountedBlueprintBadge::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mount || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    BlueprintTradeMountWindowRequest request;
    request.blueprintId = m_mount->blueprintId;
    request.symbol = m_mount->symbol;
    request.marketType = enumName(m_mount->marketType);
    request.initialMount = m_mount;
    request.initialTabIndex = 1;
    BlueprintTileMount::showDialog(this, std::move(request));
}

// ---- Drop hint -----------------------------------------------------------------------

BlueprintDropHint::BlueprintDropHint(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("blueprintDropHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    IconWidget::Options icon;
    icon.size = 20;
    icon.color = QColor::fromRgba(0xFFFF5714);
    m_icon = IconWidget::svg(QStringLiteral("assets/svg/blueprint.svg"), icon, this);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BlueprintDropHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QColor::fromRgba(0xFFFF5714);
    painter.setPen(QPen(QColor(accent.red(), accent.green(), accent.blue(), 150), 1));
    painter.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 22));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF square(width() / 2.0 - 21, height() / 2.0 - 21, 42, 42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(square.translated(0, 3).adjusted(-2, -2, 2, 2), 10, 10);
    painter.setPen(QPen(accent, 1));
    painter.setBrush(QColor::fromRgba(0xF01E1E1E));
    painter.drawRoundedRect(square, 9, 9);
    m_icon->move(int(square.center().x() - m_icon->width() / 2.0), int(square.center().y() - m_icon->height() / 2.0));
}
