#include "ui/pages/window/account/account_dialog_card.h"

#include "framework/async.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/window_title_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kRadius = 8;
const QString kEye = QStringLiteral("assets/svg/eye.svg");
const QString kEyeOff = QStringLiteral("assets/svg/eye_off.svg");

bool onScreen(const QWidget *widget)
{
    return widget && widget->window() && widget->window()->isVisible();
}

} // namespace

AccountDialogCard::AccountDialogCard(const QString &titleKey, std::function<void()> onClose, int width, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(width);
    setAttribute(Qt::WA_TranslucentBackground);
    applyDropShadow(this, {BoxShadow{QColor(0, 0, 0, 110), QPointF(0, 8), 24}});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = titleKey;
    bar.topRadius = kRadius;
    bar.onClose = std::move(onClose);
    m_titleBar = new WindowTitleBar(bar, this);
    column->addWidget(m_titleBar);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(16, 14, 16, 16);
    m_content->setSpacing(12);
    column->addLayout(m_content, 1);
}

void AccountDialogCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration box;
    box.fill = QColor::fromRgba(AppColors::body);
    box.border = QColor::fromRgba(AppColors::bodyBorder);
    box.radii = CornerRadii::all(kRadius);
    box.paint(painter, rect());
}

ButtonWidgetOptions dialogButtonOptions(double height, bool fullWidth)
{
    ButtonWidgetOptions options;
    options.fullWidth = fullWidth;
    options.height = height;
    options.padding = QMargins(12, 0, 12, 0);
    return options;
}

InputWidget *titledInput(const QString &titleKey, TextController *text)
{
    InputWidget::Options options;
    options.controller = text;
    options.title = titleKey;
    return new InputWidget(InputWidgetType::TextBorder, options);
}

void showAccountAlert(QWidget *dialog, const QString &content, AppAlertType type, const QString &title)
{
    QWidget *context = QApplication::focusWidget();
    if (!onScreen(context))
        context = onScreen(dialog) ? dialog : nullptr;
    if (!context)
        return;
    AppAlertOptions options;
    options.title = title;
    runDetached(AppAlertDialog::show(context, content, type, options));
}

QWidget *buildSecretVisibilityToggle(std::function<void()> toggle)
{
    ButtonWidget::Options options;
    options.icon = IconWidget::svg(kEyeOff, IconWidget::Options::sized(16));
    options.iconColor = QColor::fromRgba(AppColors::secondaryText);
    options.hoverIconColor = QColor(Qt::white);
    options.width = 22;
    options.height = 22;
    options.onTap = std::move(toggle);
    auto *button = new ButtonWidget(ButtonWidgetType::Icon, options);
    button->setObjectName(QStringLiteral("secretVisibilityToggle"));
    return button;
}

void bindSecretVisibility(InputWidget *input, QWidget *toggle, const Rx<bool> &hidden, SubscriptionBag &watchers)
{
    const QPointer<InputWidget> field(input);
    const QPointer<ButtonWidget> button(static_cast<ButtonWidget *>(toggle));
    const auto apply = [field, button](const bool &isHidden) {
        if (field && field->lineEdit())
            field->lineEdit()->setEchoMode(isHidden ? QLineEdit::Password : QLineEdit::Normal);
        if (button && button->options().icon)
            button->options().icon->setAssetPath(isHidden ? kEyeOff : kEye);
    };
    apply(hidden());
    watchers << hidden.listen(apply);
}
