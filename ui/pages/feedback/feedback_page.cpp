#include "ui/pages/feedback/feedback_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/feedback/feedback_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const QColor kCardColor = QColor::fromRgba(0xFF262626);
const QColor kAccent = QColor::fromRgba(0xFFFF7A1A);
} // namespace

FeedbackPage::FeedbackPage(DialogRoute *route, QWidget *parent)
    : QWidget(parent),
      m_controllerTag(QStringLiteral("feedback_") + QString::number(Clock::current().nowMicros())),
      m_route(route)
{
    auto controller = std::make_unique<FeedbackController>();
    controller->attachDialog(this, [route = m_route] {
        if (route)
            route->pop();
    });
    ServiceLocator::instance().put<FeedbackController>(std::move(controller), {.tag = m_controllerTag});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildDialogCard(), 0, Qt::AlignCenter);
    m_localeListener = Translation::addLocaleListener([self = QPointer<FeedbackPage>(this)] {
        if (self)
            for (const auto &refresh : std::as_const(self->m_localeRefreshers))
                refresh();
    });
}

FeedbackPage::~FeedbackPage()
{
    Translation::removeLocaleListener(m_localeListener);
    // Closing the dialog ends its controller (and nobody else's).
    if (ServiceLocator::instance().isRegistered<FeedbackController>(m_controllerTag))
        ServiceLocator::instance().remove<FeedbackController>(m_controllerTag, true);
}

FeedbackController *FeedbackPage::controller() const
{
    return ServiceLocator::instance().find<FeedbackController>(m_controllerTag);
}

QCoro::Task<> FeedbackPage::show(QWidget *context)
{
    const auto builder = [](DialogRoute *route) -> QWidget * { return new FeedbackPage(route); };
    co_await showOverlayDialog(true, builder, context);
}

QWidget *FeedbackPage::buildDialogCard()
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("feedbackCard"));
    card->setFixedWidth(630);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#feedbackCard { background: %1; border-radius: 10px; }").arg(kCardColor.name()));
    applyDropShadow(card, {BoxShadow{QColor(0, 0, 0, 110), QPointF(0, 8), 24}});
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = QStringLiteral("feedback");
    bar.topRadius = 10;
    bar.onClose = [route = m_route] {
        if (route)
            route->pop();
    };
    column->addWidget(new WindowTitleBar(bar));
    auto *body = new QHBoxLayout;
    body->setContentsMargins(20, 16, 20, 20);
    body->setSpacing(24);
    body->addWidget(buildFeedbackForm(), 1);
    body->addWidget(buildContactColumn());
    column->addLayout(body);
    return card;
}

QWidget *FeedbackPage::buildFeedbackForm()
{
    FeedbackController *logic = controller();
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    InputWidget::Options subject;
    subject.controller = &logic->subject;
    subject.title = QStringLiteral("subject");
    subject.hintText = QStringLiteral("please_fill_feedback_subject");
    layout->addWidget(new InputWidget(InputWidgetType::TextBorder, subject));

    InputWidget::Options content;
    content.controller = &logic->content;
    content.title = QStringLiteral("content");
    content.hintText = QStringLiteral("please_describe_feedback");
    content.keyboardType = InputKeyboardType::Multiline;
    content.minLines = 6;
    content.maxLines = 8;
    layout->addWidget(new InputWidget(InputWidgetType::TextBorder, content));

    ButtonWidget::Options submit;
    submit.width = 120;
    submit.height = 36;
    submit.padding = QMargins(0, 0, 0, 0);
    const QString tag = m_controllerTag;
    submit.onTap = [tag] {
        if (auto *found = ServiceLocator::instance().find<FeedbackController>(tag))
            runDetached(found->submit());
    };
    m_submit = ButtonWidget::primary(QStringLiteral("submit_label"), submit);
    layout->addWidget(m_submit, 0, Qt::AlignRight);
    // The button shows the running submission and refuses a second one.
    QPointer<ButtonWidget> button(m_submit);
    m_submittingWatch = logic->submitting.listen([button](bool busy) {
        if (button)
            button->setLoading(busy);
    });
    return form;
}

QWidget *FeedbackPage::buildContactColumn()
{
    auto *column = new QWidget;
    column->setFixedWidth(200);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    TextWidget::Options heading;
    heading.color = Qt::white;
    heading.size = 14;
    heading.weight = 600;
    layout->addWidget(new TextWidget(QStringLiteral("feedback_contact"), heading));
    layout->addWidget(buildContactItem(QStringLiteral("feedback_official_website"), FeedbackController::websiteUrl,
                                       &FeedbackController::openOfficialWebsite));
    layout->addWidget(buildContactItem(QStringLiteral("feedback_support_email"), FeedbackController::supportEmail,
                                       &FeedbackController::openSupportEmail));
    layout->addWidget(buildContactItem(QStringLiteral("feedback_telegram"), FeedbackController::telegramUrl,
                                       &FeedbackController::openTelegram));
    layout->addStretch(1);
    return column;
}

QWidget *FeedbackPage::buildContactItem(const QString &labelKey, const QString &address,
                                        void (FeedbackController::*open)())
{
    // Selectable text: the grey label, a line break and the orange address.
    auto *label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setCursor(Qt::PointingHandCursor);
    const auto refresh = [label, labelKey, address] {
        label->setText(QStringLiteral("<span style=\"color:#8A8A8A;font-size:12px\">%1</span><br>"
                                      "<a href=\"open\" style=\"color:%2;text-decoration:none;font-size:13px\">%3</a>")
                           .arg(i18n(labelKey).toHtmlEscaped(), kAccent.name(), address.toHtmlEscaped()));
    };
    refresh();
    m_localeRefreshers.append(refresh);
    const QString tag = m_controllerTag;
    connect(label, &QLabel::linkActivated, label, [tag, open] {
        if (auto *found = ServiceLocator::instance().find<FeedbackController>(tag))
            (found->*open)();
    });
    return label;
}
