#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// The palette control of the colour panel: one titled palette of named
// swatches (16 px cells, check mark on the selected one) and an opacity
// slider; reports every pick.
class ColorPalettePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 16;
    static constexpr int kSpacing = 4;

    ColorPalettePicker(const QColor &selected, std::function<void(const QColor &)> onChanged,
                       QWidget *parent = nullptr);

    void setSelected(const QColor &color);
    QColor selected() const { return m_selected; }
    // Picks swatch i as a click does, keeping the current opacity.
    void pickSwatch(int index);
    // Sets the opacity (0..255) as a drag of the slider does.
    void pickAlpha(int alpha);
    int columns() const;
    QRect swatchRect(int index) const;
    QRect sliderRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int gridTop() const { return 8 + 20; }
    int rows(int width) const;

    QColor m_selected;
    std::function<void(const QColor &)> m_onChanged;
    bool m_draggingSlider = false;
};
