#include "chart/src/widget/hidden_text_input.h"

HiddenTextInput::HiddenTextInput(QWidget *parent) : QPlainTextEdit(parent)
{
    setFixedSize(1, 1);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::TextEditable);
    setStyleSheet(QStringLiteral("background: transparent; color: transparent;"));
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText && TextEditingInput::textChanged)
            TextEditingInput::textChanged();
    });
    hide();
}

void HiddenTextInput::setText(const QString &text)
{
    m_settingText = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_settingText = false;
}

void HiddenTextInput::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (focusChanged)
        focusChanged();
}

void HiddenTextInput::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (focusChanged)
        focusChanged();
}
