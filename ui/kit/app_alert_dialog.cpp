#include "ui/kit/app_alert_dialog.h"

#include "core/i18n/translation.h"
#include "core/shell/sound_cue.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
QPointer<QWidget> &globalContext()
{
    static QPointer<QWidget> context;
    return context;
}

bool isUsableContext(const QWidget *context)
{
    return context && context->window() && context->window()->isVisible();
}

// The alert's own title bar: a lighter gradient than windows have.
class AlertTitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration bar;
        bar.gradient = BoxDecoration::twoStops(0xFF3D3D3D, 0xFF383838);
        bar.radii = CornerRadii::top(8);
        bar.insetShadows = {BoxDecoration::hairlineLight(), BoxDecoration::hairlineDark()};
        bar.paint(painter, rect());
    }
};

class AlertBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = QColor::fromRgba(AppColors::body);
        box.border = QColor::fromRgba(AppColors::body);
        box.radii = CornerRadii::all(8);
        box.paint(painter, rect());
    }
};
} // namespace

AppAlertDialog::AppAlertDialog(const QString &message, AppAlertType type, Options options, QWidget *parent)
    : QWidget(parent), m_message(message), m_type(type), m_options(std::move(options))
{
    setFixedWidth(qRound(m_options.width));
    setMinimumHeight(qRound(m_options.minHeight));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new AlertBox(this);
    outer->addWidget(box);
    applyDropShadow(box, {BoxShadow{QColor::fromRgba(0x33000000), QPointF(0, 0), 12, 8}});

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleBar = new AlertTitleBar(box);
    titleBar->setFixedHeight(34);
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(15, 0, 15, 0);
    TextWidget::Options titleStyle;
    titleStyle.style = TextStyle{QColor::fromRgba(AppColors::text), 13, 400};
    titleStyle.maxLines = 1;
    titleStyle.softWrap = false;
    titleStyle.overflow = TextOverflow::Ellipsis;
    titleRow->addWidget(new TextWidget(resolvedTitle(), titleStyle, titleBar), 1, Qt::AlignVCenter);
    if (m_options.showCloseButton) {
        IconWidget::Options icon;
        icon.size = 12;
        ButtonWidget::Options close;
        close.icon = IconWidget::svg(QStringLiteral("assets/svg/close.svg"), icon);
        close.iconColor = QColor::fromRgba(AppColors::secondaryText);
        close.hoverIconColor = QColor(Qt::white);
        close.tooltip = QStringLiteral("close_label");
        close.width = 22;
        close.height = 22;
        close.onTap = [this] { popDialog(false); };
        m_close = new ButtonWidget(ButtonWidgetType::Icon, close, titleBar);
        titleRow->addWidget(m_close, 0, Qt::AlignVCenter);
    }
    column->addWidget(titleBar);

    auto *contentArea = new QWidget(box);
    auto *contentLayout = new QHBoxLayout(contentArea);
    contentLayout->setContentsMargins(15, 15, 15, 15);
    contentLayout->setSpacing(15);
    if (m_options.content) {
        contentLayout->addWidget(m_options.content);
    } else {
        IconWidget::Options icon;
        icon.size = 42;
        contentLayout->addWidget(IconWidget::svg(iconAsset(type), icon), 0, Qt::AlignTop);
        auto *label = new QLabel(i18n(message), contentArea);
        label->setObjectName(QStringLiteral("alertMessage"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setStyleSheet(QStringLiteral("color: #B2B2B2; font-size: 12px; font-weight: 400;"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        contentLayout->addWidget(label, 1, Qt::AlignTop);
    }
    column->addWidget(contentArea);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(15, 15, 15, 15);
    buttons->setSpacing(10);
    if (showsCancelButton()) {
        ButtonWidget::Options cancel;
        cancel.height = 32;
        cancel.padding = QMargins(0, 0, 0, 0);
        m_cancel = ButtonWidget::secondary(
            m_options.cancelText, [this] { popDialog(false); }, cancel);
        m_cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(m_cancel, 1);
    }
    ButtonWidget::Options confirm;
    confirm.height = 32;
    confirm.padding = QMargins(0, 0, 0, 0);
    confirm.defaultDialogAction = true;
    confirm.onTap = [this] {
        if (m_options.onConfirm)
            m_options.onConfirm();
        popDialog(true);
    };
    m_confirm = ButtonWidget::primary(m_options.confirmText, confirm);
    m_confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);
}

QSize AppAlertDialog::sizeHint() const
{
    const QSize content = QWidget::sizeHint();
    return QSize(qRound(m_options.width), std::max(content.height(), qRound(m_options.minHeight)));
}

QString AppAlertDialog::iconAsset(AppAlertType type)
{
    switch (type) {
    case AppAlertType::Success:
        return QStringLiteral("assets/svg/success_alert.svg");
    case AppAlertType::Error:
        return QStringLiteral("assets/svg/error_alert.svg");
    case AppAlertType::Warning:
        return QStringLiteral("assets/svg/warning_alert.svg");
    case AppAlertType::Caution:
        return QStringLiteral("assets/svg/caution_alert.svg");
    }
    return {};
}

QString AppAlertDialog::defaultTitleKey(AppAlertType type)
{
    switch (type) {
    case AppAlertType::Success:
        return QStringLiteral("operation_success");
    case AppAlertType::Error:
        return QStringLiteral("operation_failed");
    case AppAlertType::Warning:
        return QStringLiteral("warning_title");
    case AppAlertType::Caution:
        return QStringLiteral("confirm_action");
    }
    return {};
}

QString AppAlertDialog::resolvedTitle() const
{
    return m_options.title.isEmpty() ? defaultTitleKey(m_type) : m_options.title;
}

bool AppAlertDialog::showsCancelButton() const
{
    return m_options.showCancelButton.value_or(m_type == AppAlertType::Caution);
}

void AppAlertDialog::popDialog(bool value)
{
    if (DialogRoute *route = DialogRoute::enclosing(this))
        route->pop(value);
    else
        DialogRoute::maybePop(this, value);
}

void AppAlertDialog::setGlobalContext(QWidget *context)
{
    globalContext() = context;
}

QWidget *AppAlertDialog::resolveDialogContext(QWidget *context)
{
    QWidget *global = globalContext();
    if (isUsableContext(context) && context != global)
        return context;
    QWidget *focused = QApplication::focusWidget();
    if (isUsableContext(focused))
        return focused;
    if (isUsableContext(context))
        return context;
    if (isUsableContext(global))
        return global;
    // Nothing usable: the given context, else the active window, so that a
    // service raising an alert before any window is known does not crash.
    return context ? context : QApplication::activeWindow();
}

QCoro::Task<std::optional<bool>> AppAlertDialog::show(QWidget *context, const QString &message, AppAlertType type,
                                                      Options options)
{
    if (type == AppAlertType::Error || type == AppAlertType::Warning)
        if (SoundCue *cue = SoundCue::current())
            cue->playError();
    QWidget *target = resolveDialogContext(context);
    if (!target)
        co_return std::nullopt;
    OverlayDialogOptions overlay;
    overlay.useRootNavigator = false;
    const auto result = co_await showOverlayDialog(
        false,
        [message, type, options](DialogRoute *route) -> QWidget * {
            auto *alert = new AppAlertDialog(message, type, options);
            // Escape answers as the close button or Cancel does.
            if (alert->closeButton() || alert->cancelButton())
                route->setEscapeAction([alert = QPointer<AppAlertDialog>(alert)] {
                    if (alert)
                        alert->popDialog(false);
                });
            return alert;
        },
        target, overlay);
    if (!result)
        co_return std::nullopt;
    co_return result->toBool();
}
