#pragma once

#include <QColor>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <functional>

class DrawingToolbarDropdown;
class LumtraChartStyle;
class QLabel;
class QSlider;

// The panel of the colour picker: the draft colour's swatch and code, the
// 120-colour palette, an opacity slider and Close / Confirm. Nothing leaves
// the panel before Confirm, which hands over the draft.
class ChartColorPickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kMaxHeight = 520;

    ChartColorPickerPanel(QRgb initial, const LumtraChartStyle &style, QSize window, std::function<void()> onCancel,
                          std::function<void(QRgb)> onConfirm, QWidget *parent = nullptr);

    QRgb draftColor() const { return m_draft; }
    // The largest size the panel takes in a window of this size.
    static QSize largestSize(QSize window);
    // What a click on a swatch or a move of the slider does.
    void chooseSwatch(int index);
    void setOpacityPercent(int percent);
    QSlider *opacitySlider() const { return m_opacity; }
    QWidget *palette() const { return m_palette; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setDraft(QRgb color);

    QRgb m_draft;
    QColor m_highlight;
    QWidget *m_swatch = nullptr;
    QLabel *m_code = nullptr;
    QWidget *m_palette = nullptr;
    QSlider *m_opacity = nullptr;
};

// The chart's colour field: a 20 px swatch of the current colour that opens
// the picker panel under it (top centre 8 px below, kept 8 px inside the
// window). A click outside the panel or Close changes nothing; Confirm calls
// onChanged once with the draft. The swatch shows a new colour only when its
// owner shows it (setColor or a rebuild).
class ChartColorPickerDropdown : public QWidget {
    Q_OBJECT
public:
    ChartColorPickerDropdown(QRgb color, std::function<void(QRgb)> onChanged, const LumtraChartStyle &style,
                             QWidget *parent = nullptr);

    QRgb color() const { return m_color; }
    void setColor(QRgb color);
    bool isOpen() const;
    ChartColorPickerPanel *panel() const;
    void toggle();

private:
    QRgb m_color;
    std::function<void(QRgb)> m_onChanged;
    const LumtraChartStyle &m_style;
    DrawingToolbarDropdown *m_dropdown;
    QPointer<QWidget> m_face;
};
