#include "ui/pages/home/data_list/inline_tp_sl_cell.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "core/i18n/translation.h"
#include "framework/async.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/icon_widget.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kTolerance = 1e-8;
const QColor kNeutral = QColor::fromRgba(0xFFB2B2B2);

std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

ButtonWidget *iconButton(const QString &asset, QColor color, const QString &tooltip, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    IconWidget::Options icon;
    icon.size = 10;
    icon.color = color;
    options.icon = IconWidget::svg(asset, icon);
    options.tooltip = tooltip;
    options.onTap = std::move(onTap);
    options.width = 14;
    options.height = 14;
    return new ButtonWidget(ButtonWidgetType::Icon, std::move(options));
}

} // namespace

InlineTpSlCell::InlineTpSlCell(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);

    m_editor = new QWidget(this);
    auto *row = new QHBoxLayout(m_editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = new QLineEdit(m_editor);
    m_field->setObjectName(QStringLiteral("inlineTpSlField"));
    m_field->setFixedHeight(18);
    m_field->setFrame(false);
    m_field->setPlaceholderText(Translation::text(m_options.hintKey));
    auto *validator = new QDoubleValidator(0, 1e18, 12, m_field);
    validator->setLocale(QLocale::c());
    validator->setNotation(QDoubleValidator::StandardNotation);
    m_field->setValidator(validator);
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:%1;font-size:12px;"
                                          "border:none;border-bottom:1px solid #3B3B3B;padding:0;}")
                               .arg(textColor().name()));
    connect(m_field, &QLineEdit::returnPressed, this, [this] { runDetached(confirmEditing()); });
    row->addWidget(m_field, 1);

    m_buttons = new QWidget(m_editor);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    buttons->addWidget(iconButton(QStringLiteral("assets/svg/check_2.svg"), QColor::fromRgba(0xFF5ECC89),
                                  QStringLiteral("confirm"), [this] { runDetached(confirmEditing()); }));
    buttons->addWidget(iconButton(QStringLiteral("assets/svg/close.svg"), QColor::fromRgba(0xFFED201D),
                                  QStringLiteral("cancel"), [this] { cancelEditing(); }));
    row->addWidget(m_buttons);
    m_spinner = new CircularSpinner(12, QColor::fromRgba(0xFFFF5714), 2, m_editor);
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_editor->hide();
}

InlineTpSlCell::~InlineTpSlCell()
{
    *m_alive = false;
    if (m_editing && onEditingChanged)
        onEditingChanged(false);
}

QColor InlineTpSlCell::textColor() const
{
    return m_options.textColor.value_or(kNeutral);
}

std::optional<double> InlineTpSlCell::initialNumber() const
{
    return m_options.value && *m_options.value > 0 ? m_options.value : std::nullopt;
}

// The full-precision value, shortest form: the display text is rounded to
// four decimals and grouped, and confirming it unchanged would move the price.
QString InlineTpSlCell::initialText() const
{
    const std::optional<double> value = initialNumber();
    return value ? QString::number(*value, 'f', QLocale::FloatingPointShortest) : QString();
}

bool InlineTpSlCell::hasChangedValue() const
{
    const QString text = m_field->text().trimmed();
    const std::optional<double> initial = initialNumber();
    if (text.isEmpty())
        return initial.has_value();
    const std::optional<double> typed = parseNumber(text);
    if (!typed)
        return true;
    return initial ? std::abs(*typed - *initial) > kTolerance : *typed > 0;
}

void InlineTpSlCell::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    m_editor->setVisible(editing);
    m_editor->setGeometry(rect().adjusted(0, (height() - 18) / 2, 0, 0).adjusted(0, 0, 0, -(height() - 18) / 2));
    setCursor(editing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (editing) {
        m_outside = new OutsidePressWatcher(
            {this},
            [this](QPoint) {
                runDetached(handleTapOutside());
                return false;
            },
            this);
    } else if (m_outside) {
        m_outside->deleteLater();
        m_outside = nullptr;
    }
    update();
    if (onEditingChanged)
        onEditingChanged(editing);
}

void InlineTpSlCell::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_buttons->setVisible(!submitting);
    m_spinner->setVisible(submitting);
    m_field->setReadOnly(submitting);
}

void InlineTpSlCell::startEditing()
{
    if (m_submitting)
        return;
    m_field->setText(initialText());
    setEditing(true);
    const std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired() || !m_editing)
            return;
        m_field->setFocus(Qt::MouseFocusReason);
        m_field->selectAll();
    });
}

void InlineTpSlCell::cancelEditing()
{
    if (m_submitting)
        return;
    setEditing(false);
    m_field->setText(initialText());
}

QCoro::Task<> InlineTpSlCell::confirmEditing()
{
    if (m_submitting)
        co_return;
    const QString text = m_field->text().trimmed();
    const QString message = Translation::text(QStringLiteral("enter_price_greater_than_zero"),
                                              {{QStringLiteral("label"), Translation::text(m_options.hintKey)}});
    const std::weak_ptr<bool> alive = m_alive;
    if (!text.isEmpty()) {
        const double value = parseNumber(text).value_or(0);
        if (value <= 0 || !m_options.onSubmit) {
            if (m_options.onError)
                m_options.onError(message);
            co_return;
        }
        setSubmitting(true);
        const bool accepted = co_await m_options.onSubmit(value);
        if (alive.expired())
            co_return;
        setSubmitting(false);
        if (accepted)
            setEditing(false);
        co_return;
    }
    if (!m_options.onClear) {
        if (m_options.onError)
            m_options.onError(message);
        co_return;
    }
    setSubmitting(true);
    const bool cleared = co_await m_options.onClear();
    if (alive.expired())
        co_return;
    setSubmitting(false);
    if (cleared)
        setEditing(false);
}

QCoro::Task<> InlineTpSlCell::handleTapOutside()
{
    if (!m_editing || m_submitting || m_handlingTapOutside)
        co_return;
    m_handlingTapOutside = true;
    const std::weak_ptr<bool> alive = m_alive;
    if (hasChangedValue()) {
        try {
            co_await confirmEditing();
        } catch (...) {
            if (!alive.expired())
                m_handlingTapOutside = false;
            throw;
        }
    } else {
        cancelEditing();
    }
    if (!alive.expired())
        m_handlingTapOutside = false;
}

void InlineTpSlCell::mousePressEvent(QMouseEvent *event)
{
    if (!m_editing && event->button() == Qt::LeftButton) {
        startEditing();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void InlineTpSlCell::paintEvent(QPaintEvent *)
{
    if (m_editing) {
        m_editor->setGeometry(0, (height() - 18) / 2, width(), 18);
        return;
    }
    QPainter painter(this);
    QFont font = this->font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(Translation::text(m_options.displayText), Qt::ElideRight, width());
    const int textWidth = metrics.horizontalAdvance(shown);
    const int top = (height() - metrics.height() - 3) / 2;
    painter.setPen(textColor());
    painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    QColor dash = m_options.textColor.value_or(QColor::fromRgba(0xFF808080));
    dash.setAlphaF(0.7);
    painter.setPen(QPen(dash, 1));
    const int lineWidth = textWidth > 0 ? textWidth : 10;
    const int y = top + metrics.height() + 2;
    for (int x = 0; x < lineWidth; x += 5)
        painter.drawLine(x, y, std::min(x + 3, lineWidth), y);
}
