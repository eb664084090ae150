#pragma once

#include <QLineEdit>

#include <functional>

// The chart's one-line text field (the bordered kind): grey text that turns
// white while part of it is selected, an orange caret and selection, the
// hint while empty and an optional unit after the text. onChanged receives
// the user's edits only (typed, pasted, deleted); the owner's setText does
// not report. The field owns its text, so an owner that rebuilds or drops
// its copy of the text never leaves the field without one.
class ChartInputWidget : public QLineEdit {
    Q_OBJECT
public:
    enum class Keyboard { integer, unsignedDecimal };

    struct Options {
        QString text;
        QString hintText;
        QString suffix; // "%" or "px"; not part of the text
        Keyboard keyboard = Keyboard::integer;
        std::function<void(const QString &)> onChanged;
    };

    explicit ChartInputWidget(Options options, QWidget *parent = nullptr);

    const QString &suffix() const { return m_suffix; }
    bool showsSelectionColor() const { return m_selectionColor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setSelectionColor(bool white);

    QString m_suffix;
    bool m_selectionColor = false;
};
