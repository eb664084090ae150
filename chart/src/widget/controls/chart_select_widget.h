#pragma once

#include <QWidget>

#include <functional>

class ChartDropdown;
class QVariantAnimation;

// The chart's select: a grey rounded field with the current choice and a
// down arrow that turns half a turn while its menu is open. It never changes
// its value by itself: the owner receives onChanged and shows the new value.
class ChartSelectWidget : public QWidget {
    Q_OBJECT
public:
    ChartSelectWidget(QStringList items, int current, std::function<void(int)> onChanged, QWidget *parent = nullptr);
    ~ChartSelectWidget() override;

    const QString &displayText() const { return m_displayText; }
    bool isOpen() const;
    ChartDropdown *dropdown() const { return m_dropdown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_displayText;
    ChartDropdown *m_dropdown;
    QVariantAnimation *m_turn;
    double m_arrowTurn = 0; // 0 closed .. 1 open
};
