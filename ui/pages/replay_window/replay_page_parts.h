#pragma once

#include "chart/src/kline_style/chart_style.h"
#include "framework/reactive.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class ButtonWidget;
class LumtraChartStyle;

// Pieces both replay pages use.
namespace ReplayPageParts {

constexpr QRgb kAccent = 0xFFFF5714;
constexpr QRgb kLine = 0xFF303030;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kGreen = 0xFF5ECC89;
constexpr QRgb kRed = 0xFFED201D;

QString css(QRgb color);
QLabel *text(const QString &text, QRgb color, int pixelSize, int weight = 400, QWidget *parent = nullptr);
// A 1 px line (vertical when `vertical`).
QWidget *line(bool vertical, QRgb color = kLine, QWidget *parent = nullptr);
// A box filled 0xFF222222 around one child.
QWidget *panelCard(QWidget *child, QWidget *parent = nullptr);
// The blueprint name, " · " and the symbol, as the window was opened.
QString windowTitle(const QString &blueprintName, const QString &symbol);
// An order side as the trader reads it: "BUY" and "SELL" in words of the
// language (upper case), any other side as given.
QString sideText(const QString &side);
// The toolbar strip under the title bar (0xFF262626, a 1 px line below),
// laid out as one row with 12 px side margins.
QWidget *toolbarStrip(const QString &objectName, int height, int spacing, QWidget *parent);
// A toolbar button holding an icon and a label (set by setLabelledButton),
// named `name` + "Button": centred in a fixed `width`, or padded 10 px on
// each side when `width` is 0.
ButtonWidget *labelledButton(const QString &name, double width, double iconSize, std::function<void()> onTap);
// Shows the icon and the translated label on a labelled button.
void setLabelledButton(ButtonWidget *button, const QString &icon, const QString &labelKey);

} // namespace ReplayPageParts

// The four chart-style buttons (hollow candles, bars, line, step line); the
// current style is marked in the accent colour.
class ReplayChartStyleButtons : public QWidget {
    Q_OBJECT
public:
    ReplayChartStyleButtons(const Rx<std::shared_ptr<LumtraChartStyle>> &style, std::function<void(ChartStyle)> onPick,
                            QWidget *parent = nullptr);
    ButtonWidget *button(ChartStyle style) const;
    bool isMarked(ChartStyle style) const;

private:
    void refresh();
    const Rx<std::shared_ptr<LumtraChartStyle>> &m_style;
    QList<QPair<ChartStyle, ButtonWidget *>> m_buttons;
    SubscriptionBag m_subscriptions;
};

// The parameters panel, the 1 px divider and the content side by side, with
// the 6 px drag handle over the divider that resizes the panel.
class ReplayWorkspace : public QWidget {
    Q_OBJECT
public:
    ReplayWorkspace(QWidget *panel, QWidget *content, Rx<double> &panelWidth, QWidget *parent = nullptr);
    QWidget *handle() const { return m_handle; }
    QWidget *panel() const { return m_panel; }
    QWidget *divider() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QWidget *m_panel;
    QWidget *m_content;
    QWidget *m_divider;
    QWidget *m_handle;
    Rx<double> &m_panelWidth;
    double m_dragX = 0;
    bool m_dragging = false;
    SubscriptionBag m_subscriptions;
};
