#include "chart/src/widget/controls/chart_input_widget.h"

#include <QPainter>

namespace {

constexpr int kHeight = 30;

const QString kSheet = QStringLiteral(
    "QLineEdit { background: #4A4A4A; color: %1; border: 1px solid #4B4C4E; border-radius: 5px;"
    " padding: 0 5px; font-size: 13px; selection-background-color: #FF5714; selection-color: white; }");

} // namespace

ChartInputWidget::ChartInputWidget(Options options, QWidget *parent)
    : QLineEdit(options.text, parent), m_suffix(std::move(options.suffix))
{
    setPlaceholderText(options.hintText);
    setMinimumWidth(64);
    setFixedHeight(kHeight); // the height of the chart's select, so rows line up
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // On-screen keyboards: digits for whole numbers, digits and a point for decimals.
    setInputMethodHints(options.keyboard == Keyboard::integer ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    QPalette colors = palette();
    colors.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    setPalette(colors);
    setSelectionColor(false);
    if (!m_suffix.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(16);
        setTextMargins(0, 0, QFontMetrics(font).horizontalAdvance(m_suffix) + 4, 0);
    }
    connect(this, &QLineEdit::textEdited, this, [onChanged = std::move(options.onChanged)](const QString &text) {
        if (onChanged)
            onChanged(text);
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] { setSelectionColor(hasSelectedText()); });
}

void ChartInputWidget::setSelectionColor(bool white)
{
    if (white == m_selectionColor && !styleSheet().isEmpty())
        return;
    m_selectionColor = white;
    setStyleSheet(kSheet.arg(white ? QStringLiteral("white") : QStringLiteral("#B2B2B2")));
}

void ChartInputWidget::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The selection may stay; the text turns grey again with the focus gone.
    setSelectionColor(false);
}

void ChartInputWidget::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (m_suffix.isEmpty())
        return;
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(QColor(0xB2, 0xB2, 0xB2));
    painter.drawText(rect().adjusted(0, 0, -7, 0), Qt::AlignRight | Qt::AlignVCenter, m_suffix);
}
