#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class ColorPickerPanel;
class OutsidePressWatcher;

struct ColorPickerDropdownOptions {
    QColor value;
    std::function<void(const QColor &)> onChanged;
    std::function<void(const QColor &)> onPreview;
    // The panel went away (after onChanged when a colour was confirmed).
    std::function<void()> onClosed;
    QWidget *child = nullptr; // custom trigger; none: an 18 px swatch
    QString title = QStringLiteral("choose_color");
};

struct ColorPanelPlacement {
    double left = 8;
    double top = 8;
    double width = 240;
    double heightBound = 300;
};

// A colour field: a swatch (or any trigger) that opens the colour panel
// below it. Only Confirm reports the colour to the owner.
class ColorPickerDropdown : public QWidget {
    Q_OBJECT
public:
    using Options = ColorPickerDropdownOptions;

    explicit ColorPickerDropdown(Options options, QWidget *parent = nullptr);
    ~ColorPickerDropdown() override;

    void setValue(const QColor &value);
    QColor value() const { return m_options.value; }
    bool isOpen() const { return m_open; }
    ColorPickerPanel *panel() const;

    static ColorPanelPlacement placePanel(const QRectF &anchor, const QSizeF &window);

    void toggle();
    void close();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showOverlayPanel();

    Options m_options;
    QPointer<ColorPickerPanel> m_panel;
    QPointer<OutsidePressWatcher> m_watcher;
    QRectF m_anchorRect;
    bool m_open = false;
    bool m_suppressNextTap = false;
};
