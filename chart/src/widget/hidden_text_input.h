#pragma once

#include "chart/src/drawing/text_editing_handler.h"

#include <QPlainTextEdit>

// The invisible 1 × 1 px multi-line field a text or note is typed into on the
// chart: Return inserts a line break, the drawing paints text and caret.
class HiddenTextInput : public QPlainTextEdit, public TextEditingInput {
    Q_OBJECT
public:
    explicit HiddenTextInput(QWidget *parent = nullptr);

    QString text() const override { return toPlainText(); }
    void setText(const QString &text) override;
    bool hasFocus() const override { return QWidget::hasFocus(); }
    bool canRequestFocus() const override { return isVisible() && isEnabled(); }
    void requestFocus() override { setFocus(Qt::OtherFocusReason); }
    void setOnStage(bool onStage) override { setVisible(onStage); }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_settingText = false;
};
