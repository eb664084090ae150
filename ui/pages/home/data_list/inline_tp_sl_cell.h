#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class OutsidePressWatcher;
class TextWidget;

struct InlineTpSlCellOptions {
    QString displayText;         // shown while not editing, already formatted ("--" for none)
    QString hintKey;             // field hint and the "@label" of the validation message
    std::optional<double> value; // the current price, only when above 0
    std::function<QCoro::Task<bool>(double)> onSubmit;
    std::function<QCoro::Task<bool>()> onClear; // none: an empty field is refused
    std::function<void(const QString &)> onError;
    std::optional<QColor> textColor;
};

// The editable price cell of the home lists: a price with a dashed underline;
// a click turns it into a one-line field with confirm and cancel buttons.
// The typed number (or a request to clear) goes to the owner's callbacks; a
// spinner shows while they run. The field opens with the full-precision
// value, never the rounded display text, so confirming an untouched field
// does not re-price the order.
class InlineTpSlCell : public QWidget {
    Q_OBJECT
public:
    using Options = InlineTpSlCellOptions;

    explicit InlineTpSlCell(Options options, QWidget *parent = nullptr);
    ~InlineTpSlCell() override;

    QSize sizeHint() const override { return {QWIDGETSIZE_MAX, 24}; }
    QSize minimumSizeHint() const override { return {10, 18}; }

    bool isEditing() const { return m_editing; }
    bool isSubmitting() const { return m_submitting; }
    QLineEdit *field() const { return m_field; }
    QString initialText() const;
    std::optional<double> initialNumber() const;
    bool hasChangedValue() const;

    void startEditing();
    void cancelEditing();
    QCoro::Task<> confirmEditing();
    QCoro::Task<> handleTapOutside();

    // Editing begins or ends (the list holds its rebuilds while a cell edits).
    std::function<void(bool editing)> onEditingChanged;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setEditing(bool editing);
    void setSubmitting(bool submitting);
    QColor textColor() const;

    Options m_options;
    bool m_editing = false;
    bool m_submitting = false;
    bool m_handlingTapOutside = false;
    QLineEdit *m_field = nullptr;
    QWidget *m_editor = nullptr;
    QWidget *m_buttons = nullptr;
    QWidget *m_spinner = nullptr;
    OutsidePressWatcher *m_outside = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
