#include "ui/kit/input_widget.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/color_utils.h"
#include "ui/kit/text_controller.h"
#include "ui/kit/text_widget.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
QString actionName(TextInputAction action)
{
    switch (action) {
    case TextInputAction::Next:
        return QStringLiteral("next");
    case TextInputAction::Previous:
        return QStringLiteral("previous");
    case TextInputAction::Newline:
        return QStringLiteral("newline");
    case TextInputAction::Done:
        return QStringLiteral("done");
    case TextInputAction::Search:
        return QStringLiteral("search");
    default:
        return {};
    }
}

QString editorStyle(double fontSize)
{
    return QStringLiteral("background: transparent; border: none; color: white; font-size: %1px;"
                          " selection-background-color: #FF5714; selection-color: white;")
        .arg(fontSize);
}
} // namespace

InputWidget::InputWidget(InputWidgetType type, Options options, QWidget *parent)
    : QWidget(parent), m_type(type), m_options(std::move(options)), m_callerController(m_options.controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!m_options.title.trimmed().isEmpty()) {
        TextWidget::Options captionStyle;
        captionStyle.style = TextStyle{m_options.titleColor, 12, 400};
        m_caption = new TextWidget(m_options.title, captionStyle, this);
        auto *captionRow = new QHBoxLayout;
        captionRow->setContentsMargins(0, 0, 10, 6);
        captionRow->addWidget(m_caption);
        column->addLayout(captionRow);
    }

    m_field = new QWidget(this);
    m_field->setAttribute(Qt::WA_Hover);
    m_field->installEventFilter(this);
    m_field->setCursor(m_options.readOnly ? Qt::ForbiddenCursor : Qt::IBeamCursor);
    auto *row = new QHBoxLayout(m_field);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    if (m_options.prefixIcon) {
        auto *slot = new QWidget(m_field);
        auto *slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(m_options.iconPadding);
        slotLayout->addWidget(m_options.prefixIcon, 0, Qt::AlignCenter);
        slot->setMinimumWidth(qRound(m_options.prefixIconWidth));
        row->addWidget(slot);
    }

    const InputKeyboardType keyboard = m_options.keyboardType.value_or(
        m_options.maxLines == 1 ? InputKeyboardType::Text : InputKeyboardType::Multiline);
    const bool multiLine = m_options.maxLines != 1 || keyboard == InputKeyboardType::Multiline;
    QWidget *editorWidget = nullptr;
    if (multiLine) {
        m_textEdit = new QPlainTextEdit(m_field);
        m_textEdit->setReadOnly(m_options.readOnly);
        m_textEdit->setFrameShape(QFrame::NoFrame);
        m_textEdit->setStyleSheet(editorStyle(m_options.fontSize));
        m_textEdit->setContentsMargins(m_options.contentPadding);
        const int lineHeight = m_textEdit->fontMetrics().lineSpacing();
        m_textEdit->setMinimumHeight(lineHeight * std::max(1, m_options.minLines) + m_options.contentPadding.top()
                                     + m_options.contentPadding.bottom());
        connect(m_textEdit, &QPlainTextEdit::textChanged, this, [this] { handleEdit(m_textEdit->toPlainText()); });
        editorWidget = m_textEdit;
    } else {
        m_lineEdit = new QLineEdit(m_field);
        m_lineEdit->setFrame(false);
        m_lineEdit->setReadOnly(m_options.readOnly);
        m_lineEdit->setEchoMode(m_options.obscureText ? QLineEdit::Password : QLineEdit::Normal);
        m_lineEdit->setAlignment(m_options.textAlign | Qt::AlignVCenter);
        m_lineEdit->setStyleSheet(editorStyle(m_options.fontSize));
        m_lineEdit->setTextMargins(m_options.contentPadding);
        m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
        if (keyboard == InputKeyboardType::EmailAddress)
            m_lineEdit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        else if (keyboard != InputKeyboardType::Text)
            m_lineEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(m_lineEdit, &QLineEdit::textEdited, this, [this](const QString &text) { handleEdit(text); });
        connect(m_lineEdit, &QLineEdit::returnPressed, this, [this] {
            if (m_options.onSubmitted)
                m_options.onSubmitted(m_lineEdit->text());
        });
        editorWidget = m_lineEdit;
    }
    QPalette palette = editorWidget->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(AppColors::secondaryText));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(AppColors::accent));
    palette.setColor(QPalette::Text, Qt::white);
    editorWidget->setPalette(palette);
    editorWidget->setProperty("textInputAction", actionName(m_options.textInputAction));
    editorWidget->installEventFilter(this);
    row->addWidget(editorWidget, 1);
    showPlaceholder();

    if (m_options.suffix || !m_options.suffixText.isEmpty()) {
        auto *suffixBox = new QWidget(m_field);
        auto *suffixRow = new QHBoxLayout(suffixBox);
        suffixRow->setContentsMargins(3, 0, 10, 0);
        suffixRow->setSpacing(0);
        if (m_options.suffix) {
            suffixRow->addWidget(m_options.suffix, 0, Qt::AlignVCenter);
            if (!m_options.suffixText.isEmpty())
                suffixRow->addSpacing(8);
        }
        if (!m_options.suffixText.isEmpty()) {
            TextWidget::Options suffixStyle;
            suffixStyle.style = TextStyle{m_options.suffixColor, m_options.suffixFontSize, 400};
            suffixStyle.softWrap = false;
            suffixRow->addWidget(new TextWidget(m_options.suffixText, suffixStyle, suffixBox), 0, Qt::AlignVCenter);
            suffixBox->setMaximumSize(120 + 13, 20);
        } else {
            suffixBox->setMinimumSize(20 + 13, 20);
        }
        row->addWidget(suffixBox, 0);
    }
    column->addWidget(m_field);

    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hover = value.toDouble();
        m_field->update();
    });

    bindController();
    // The placeholder is a translation key: it follows a language change, as labels do.
    m_localeListener = Translation::addLocaleListener([self = QPointer<InputWidget>(this)] {
        if (self)
            self->showPlaceholder();
    });
}

InputWidget::~InputWidget()
{
    Translation::removeLocaleListener(m_localeListener);
    if (m_bound)
        disconnect(m_bound, nullptr, this, nullptr);
}

void InputWidget::showPlaceholder()
{
    const QString placeholder = m_options.hintText.isEmpty() ? QString() : i18n(m_options.hintText);
    if (m_lineEdit)
        m_lineEdit->setPlaceholderText(placeholder);
    if (m_textEdit)
        m_textEdit->setPlaceholderText(placeholder);
}

InputWidget *InputWidget::search(QColor borderColor, QMargins contentPadding, QColor fillColor, const QString &hintText,
                                 double borderRadius, double prefixIconWidth, Options options)
{
    options.borderColor = borderColor;
    options.contentPadding = contentPadding;
    options.fillColor = fillColor;
    options.hintText = hintText;
    options.borderRadius = borderRadius;
    options.prefixIconWidth = prefixIconWidth;
    IconWidget::Options icon;
    icon.size = 12;
    icon.color = QColor::fromRgba(AppColors::secondaryText);
    options.prefixIcon = IconWidget::svg(QStringLiteral("assets/svg/search.svg"), icon);
    options.maxLines = 1;
    options.obscureText = false;
    options.readOnly = false;
    return new InputWidget(InputWidgetType::Search, std::move(options));
}

InputWidget *InputWidget::suffixTextFilled(TextController *controller, std::function<void(const QString &)> onSubmitted,
                                           const QString &suffixText, const QString &title)
{
    Options options;
    options.controller = controller;
    options.onSubmitted = std::move(onSubmitted);
    options.suffixText = suffixText;
    options.title = title;
    options.enableHoverHighlight = false;
    options.textInputAction = TextInputAction::Done;
    options.fillColor = QColor::fromRgba(AppColors::fieldFill);
    return new InputWidget(InputWidgetType::SuffixTextFilled, std::move(options));
}

bool InputWidget::isMultiLine() const
{
    return m_textEdit != nullptr;
}

QWidget *InputWidget::editor() const
{
    return m_lineEdit ? static_cast<QWidget *>(m_lineEdit) : m_textEdit;
}

QString InputWidget::text() const
{
    return m_lineEdit ? m_lineEdit->text() : m_textEdit->toPlainText();
}

void InputWidget::setText(const QString &text)
{
    bindController();
    m_bound->setText(text);
}

void InputWidget::setController(TextController *controller)
{
    m_callerController = controller;
    bindController();
}

void InputWidget::bindController()
{
    TextController *effective = nullptr;
    if (m_callerController) {
        effective = m_callerController;
        m_lastKnownText = effective->text();
    } else {
        if (!m_ownController)
            m_ownController = new TextController(m_lastKnownText, this);
        if (m_ownController->text() != m_lastKnownText)
            m_ownController->setText(m_lastKnownText);
        effective = m_ownController;
    }
    if (effective != m_bound) {
        if (m_bound)
            disconnect(m_bound, nullptr, this, nullptr);
        m_bound = effective;
        connect(effective, &TextController::textChanged, this, [this](const QString &text) {
            m_lastKnownText = text;
            showText(text);
        });
        // A caller's controller that goes away hands the text to our own.
        connect(effective, &QObject::destroyed, this, [this] { bindController(); });
    }
    showText(m_bound->text());
}

void InputWidget::showText(const QString &text)
{
    if (this->text() == text)
        return;
    m_updating = true;
    if (m_lineEdit) {
        m_lineEdit->setText(text);
        m_lineEdit->setCursorPosition(static_cast<int>(text.size()));
    } else {
        m_textEdit->setPlainText(text);
        m_textEdit->moveCursor(QTextCursor::End);
    }
    m_updating = false;
}

void InputWidget::handleEdit(const QString &proposed)
{
    if (m_updating)
        return;
    QString text = proposed;
    for (const InputFormatter &formatter : m_options.inputFormatters)
        text = formatter(m_lastKnownText, text);
    if (text != proposed)
        showText(text);
    if (!m_bound)
        bindController();
    m_lastKnownText = text;
    m_bound->setText(text);
    if (m_options.onChanged)
        m_options.onChanged(text);
}

QColor InputWidget::backgroundColor() const
{
    const QColor base = m_options.readOnly ? QColor::fromRgba(AppColors::fieldFill)
                                           : m_options.fillColor.value_or(QColor::fromRgba(AppColors::fieldFill));
    return ColorUtils::mixTowardWhite(base, 0.06 * m_hover);
}

void InputWidget::animateHover(bool on)
{
    if (!m_options.enableHoverHighlight) {
        m_hover = 0;
        return;
    }
    if (m_hovering == on)
        return;
    m_hovering = on;
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hover);
    m_hoverAnimation->setEndValue(on ? 1.0 : 0.0);
    m_hoverAnimation->setDuration(on ? 160 : 220);
    m_hoverAnimation->start();
}

bool InputWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter)
            animateHover(true);
        else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave)
            animateHover(false);
        else if (event->type() == QEvent::Paint) {
            QPainter painter(m_field);
            BoxDecoration box;
            box.radii = CornerRadii::all(m_options.borderRadius);
            box.fill = backgroundColor();
            if (m_type == InputWidgetType::TextBorder || m_type == InputWidgetType::Search)
                box.border = m_options.borderColor;
            box.paint(painter, m_field->rect());
        }
    }
    return QWidget::eventFilter(watched, event);
}
