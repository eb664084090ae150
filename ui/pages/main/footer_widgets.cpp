#include "ui/pages/main/footer_widgets.h"

#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/format/time_format_utils.h"
#include "core/format/time_zone_utils.h"
#include "core/net/kline_ping_service.h"
#include "core/shell/app_info_service.h"
#include "core/shell/app_update_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/feedback/feedback_page.h"
#include "ui/pages/main/main_shell_rules.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

constexpr int kFooterHeight = 24;
const QColor kGrey(0xFF808080);
const QColor kAccent(0xFFFF5714);

// The registered instance, or nullptr (the bar and footer also run without every service).
template <class T>
T *registered()
{
    return ServiceLocator::instance().find<T>();
}

QString configuredZone()
{
    auto *config = registered<ConfigService>();
    return config ? config->timeZoneId.value() : AppTimeZoneUtils::defaultTimeZoneId;
}

QString configuredFormat()
{
    auto *config = registered<ConfigService>();
    return config ? config->timeFormatId.value() : AppTimeFormatUtils::defaultTimeFormatId;
}

TextWidget *smallText(const QString &text, QColor color = kGrey)
{
    TextWidget::Options options;
    options.color = color;
    options.size = 11;
    options.maxLines = 1;
    options.softWrap = false;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(text, options);
}

// A fixed-width slot of the right-hand group, led by a short separator line.
QWidget *slot(int width, QList<QWidget *> children, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    box->setFixedWidth(width);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(4);
    for (QWidget *child : children)
        row->addWidget(child);
    row->addStretch(1);
    return box;
}

// Runs a callback on a press-and-release inside the watched widget.
class ClickFilter : public QObject {
public:
    ClickFilter(QWidget *target, std::function<void()> onClick) : QObject(target), m_onClick(std::move(onClick))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                m_onClick();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

FooterWidgets::FooterWidgets(QWidget *parent) : QWidget(parent), m_clockTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("footer"));
    setFixedHeight(kFooterHeight + 1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 1, 8, 0);
    row->setSpacing(0);

    m_latencyIcon = IconWidget::svg(QStringLiteral("assets/svg/signal_0.svg"), IconWidgetOptions::sized(14));
    m_latencyText = smallText(QStringLiteral("--"));
    m_latencyText->setObjectName(QStringLiteral("latencyText"));
    row->addWidget(m_latencyIcon);
    row->addSpacing(4);
    row->addWidget(m_latencyText);
    row->addStretch(1);

    SelectWidget::Options zone;
    const QString configured = configuredZone();
    zone.items.append(AppDropdownItem{configured, resolveTimeZoneLabel(configured), {}});
    zone.value = configured;
    // Building every zone's label loads each zone's rules: the list waits for the picker's first opening.
    zone.loadItems = [] {
        QList<AppDropdownItem> items;
        for (const AppTimeZoneOption &option : AppTimeZoneUtils::supportedOptions())
            items.append(AppDropdownItem{option.id, option.label, {}});
        return items;
    };
    zone.menuWidth = 250;
    zone.height = 20;
    zone.width = 150;
    zone.bordered = false;
    zone.backgroundColor = QColor(Qt::transparent);
    zone.fontSize = 11;
    zone.textColor = kGrey;
    zone.padding = QMargins(2, 0, 2, 0);
    // The footer shows the offset and the city; the whole name is the tooltip.
    zone.displayTextBuilder = [](const QVariant &value) {
        return shortTimeZoneLabel(resolveTimeZoneLabel(value.toString()));
    };
    zone.onChanged = [](const QVariant &value) {
        const QString id = value.toString();
        if (!id.isEmpty() && registered<ConfigService>())
            runDetached(ConfigService::to().updateTimeZoneId(id));
    };
    m_timeZone = new SelectWidget(zone);
    m_timeZone->setObjectName(QStringLiteral("timeZoneSelect"));
    m_timeZone->setToolTip(resolveTimeZoneLabel(configuredZone()));
    row->addWidget(
        slot(180,
             {IconWidget::svg(QStringLiteral("assets/svg/time_zone.svg"), IconWidgetOptions::sized(13)), m_timeZone},
             QStringLiteral("timeZoneSlot")));

    m_clock = smallText(QString());
    m_clock->setObjectName(QStringLiteral("clockText"));
    row->addWidget(slot(160,
                        {IconWidget::svg(QStringLiteral("assets/svg/time.svg"), IconWidgetOptions::sized(13)), m_clock},
                        QStringLiteral("clockSlot")));

    QWidget *feedback = slot(100,
                             {IconWidget::svg(QStringLiteral("assets/svg/feedback.svg"), IconWidgetOptions::sized(13)),
                              smallText(QStringLiteral("feedback"))},
                             QStringLiteral("feedbackButton"));
    new ClickFilter(feedback, [this] { handleFeedbackTap(); });
    row->addWidget(feedback);

    m_version = smallText(QStringLiteral("--"));
    m_version->setObjectName(QStringLiteral("versionText"));
    new ClickFilter(m_version, [this] { handleUpdateTap(); });
    row->addWidget(slot(80, {m_version}, QStringLiteral("versionSlot")));

    if (auto *ping = registered<KlinePingService>())
        m_subscriptions << ping->latency.listen([this](const auto &) { refreshLatency(); });
    if (auto *config = registered<ConfigService>()) {
        m_subscriptions << config->timeZoneId.listen([this](const QString &) {
            refreshTimeZone();
            refreshClock();
        });
        m_subscriptions << config->timeFormatId.listen([this](const QString &) { refreshClock(); });
    }
    if (auto *update = registered<AppUpdateService>())
        m_subscriptions << update->updateAvailable.listen([this](bool) { refreshVersion(); });
    if (auto *info = registered<AppInfoService>())
        m_subscriptions << info->version.listen([this](const QString &) { refreshVersion(); });

    connect(m_clockTimer, &QTimer::timeout, this, [this] {
        m_nowMs = Clock::current().nowMs();
        refreshClock();
    });
    m_clockTimer->start(1000);
    m_nowMs = Clock::current().nowMs();
    refreshLatency();
    refreshClock();
    refreshVersion();
}

QString FooterWidgets::latencyText() const
{
    return m_latencyText->text();
}

QString FooterWidgets::latencyIconAsset() const
{
    return m_latencyIcon->assetPath();
}

QString FooterWidgets::clockText() const
{
    return m_clock->text();
}

QString FooterWidgets::timeZoneLabel() const
{
    return m_timeZone->displayText();
}

QString FooterWidgets::versionText() const
{
    return m_version->displayText();
}

QString FooterWidgets::resolveTimeZoneLabel(const QString &timeZoneId)
{
    const auto option = AppTimeZoneUtils::optionFor(timeZoneId, Clock::current().nowMs());
    return option ? option->label : timeZoneId;
}

QString FooterWidgets::shortTimeZoneLabel(const QString &label)
{
    const qsizetype city = label.lastIndexOf(QStringLiteral(" / "));
    const qsizetype offsetEnd = label.indexOf(QStringLiteral(") "));
    if (city < 0 || offsetEnd < 0 || offsetEnd > city)
        return label;
    return label.left(offsetEnd + 2) + label.mid(city + 3);
}

void FooterWidgets::refreshLatency()
{
    auto *ping = registered<KlinePingService>();
    const auto band = MainShellRules::latencyBand(ping ? ping->latency.value() : std::nullopt);
    m_latencyIcon->setAssetPath(band.iconAsset);
    m_latencyText->setText(band.text);
    m_latencyText->setColor(band.color);
}

void FooterWidgets::refreshClock()
{
    m_clock->setText(AppTimeFormatUtils::formatTimestamp(m_nowMs, QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                                         configuredFormat(), configuredZone()));
}

void FooterWidgets::refreshTimeZone()
{
    m_timeZone->setValue(configuredZone());
    m_timeZone->setToolTip(resolveTimeZoneLabel(configuredZone()));
}

void FooterWidgets::refreshVersion()
{
    auto *update = registered<AppUpdateService>();
    auto *info = registered<AppInfoService>();
    m_updateBadge = update && update->updateAvailable.value();
    if (m_updateBadge) {
        m_version->setText(QStringLiteral("update_available_short"));
        m_version->setColor(kAccent);
    } else {
        m_version->setText(info ? info->version.value() : QStringLiteral("--"));
        m_version->setColor(kGrey);
    }
    m_version->setCursor(m_updateBadge ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FooterWidgets::handleFeedbackTap()
{
    runDetached([](QPointer<FooterWidgets> self) -> QCoro::Task<> {
        auto *permissions = registered<PermissionService>();
        if (!permissions)
            co_return;
        PermissionRemedy requestLogin = [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_await LoginDialog::show(self->window());
            auto *auth = registered<AuthService>();
            co_return auth && auth->isLoggedIn.value();
        };
        const bool allowed = co_await permissions->ensure(self, PermissionFeature::feedback, requestLogin);
        if (allowed && self)
            co_await FeedbackPage::show(self->window());
    }(this));
}

void FooterWidgets::handleUpdateTap()
{
    if (!m_updateBadge)
        return;
    runDetached([](QPointer<FooterWidgets> self) -> QCoro::Task<> {
        auto *update = registered<AppUpdateService>();
        if (!update)
            co_return;
        debugPrint(QStringLiteral("[Updater][footer][tap] availableVersion=%1 updateAvailable=%2 canOpenUpdateFlow=%3")
                       .arg(update->availableVersion.value())
                       .arg(update->updateAvailable.value())
                       .arg(update->canOpenNativeUpdateFlow()));
        if (!update->updateAvailable.value())
            co_return;
        if (update->canOpenUpdateFlow()) {
            AppAlertOptions confirm;
            confirm.title = QStringLiteral("update_available_short");
            if (update->mandatory.value()) {
                confirm.showCloseButton = false;
                confirm.showCancelButton = false;
            }
            const QString message = QStringLiteral("update_open_native_flow_message");
            const auto result = co_await AppAlertDialog::show(self ? self->window() : nullptr, message,
                                                              AppAlertType::Caution, confirm);
            debugPrint(QStringLiteral("[Updater][footer][dialog-result] confirmed=%1").arg(result.value_or(false)));
            if (result != std::optional<bool>(true))
                co_return;
            if (co_await update->openUpdateFlow() || !self)
                co_return;
        }
        AppAlertOptions warning;
        warning.title = QStringLiteral("update_available_short");
        warning.confirmText = QStringLiteral("close_label");
        const QString message = QStringLiteral("update_feed_unavailable_message");
        co_await AppAlertDialog::show(self ? self->window() : nullptr, message, AppAlertType::Warning, warning);
    }(this));
}

void FooterWidgets::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF1E1E1E));
    painter.fillRect(QRect(0, 0, width(), 1), QColor(0xFF333333));
    painter.setPen(QColor(0xFF3A3A3A));
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && (widget->objectName().endsWith(u"Slot") || widget->objectName() == u"feedbackButton"))
            painter.drawLine(widget->x(), 7, widget->x(), height() - 6);
    }
}
