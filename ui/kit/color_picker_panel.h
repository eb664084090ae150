#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class ColorPalettePicker;
class TextWidget;

// The floating colour panel: current draft with its code, the palette with
// an opacity slider, Cancel and Confirm. Only Confirm reports the draft.
class ColorPickerPanel : public QWidget {
    Q_OBJECT
public:
    ColorPickerPanel(const QColor &color, double maxWidth, double maxHeight, const QString &title,
                     std::function<void()> onCancel, std::function<void(const QColor &)> onConfirm,
                     std::function<void(const QColor &)> onPreview = nullptr, QWidget *parent = nullptr);

    QColor draftColor() const { return m_draft; }
    QString colorCodeText() const;
    ColorPalettePicker *picker() const { return m_picker; }
    class ButtonWidget *confirmButton() const { return m_confirm; }
    class ButtonWidget *cancelButton() const { return m_cancel; }
    // The picker reported a colour.
    void takePickerColor(const QColor &reported);
    // A new initial colour from the owner resets the draft.
    void setColor(const QColor &color);

    // The draft to keep when the picker reports `reported` (a pick from a
    // fully transparent draft comes out opaque).
    static QColor resolveColorPickerDropdownValue(const QColor &draft, const QColor &reported);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshDraft();

    QColor m_initial;
    QColor m_draft;
    std::function<void(const QColor &)> m_onPreview;
    QWidget *m_swatch;
    TextWidget *m_code;
    ColorPalettePicker *m_picker;
    class ButtonWidget *m_confirm;
    class ButtonWidget *m_cancel;
};
