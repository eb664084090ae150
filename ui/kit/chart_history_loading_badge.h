#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// The pill shown in a chart's top row while older candles load: a spinner
// and a text; hidden it takes no space. Changes cross-fade over 180 ms.
class ChartHistoryLoadingBadge : public QWidget {
    Q_OBJECT
public:
    ChartHistoryLoadingBadge(bool visible, const QString &text, QWidget *parent = nullptr);

    void setShown(bool visible);
    bool isShown() const { return m_visible; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    bool m_visible;
    QWidget *m_pill;
    QGraphicsOpacityEffect *m_opacity;
    QVariantAnimation *m_fade;
};
