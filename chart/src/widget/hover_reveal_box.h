#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

// Holds a header's hover controls and shows or hides them the way a pointer
// expects: the controls fade in or out over the fade time while the box grows
// to their width or shrinks to nothing over the grow time, so the header
// around it follows smoothly. Fully hidden, the controls take no space and
// no clicks.
class HoverRevealBox : public QWidget {
    Q_OBJECT
public:
    // A fade time of 0 shows and hides the controls at once; only the width moves.
    HoverRevealBox(QWidget *content, int fadeMs, int growMs, QWidget *parent);

    // Animated unless told otherwise (a header built while already hovered).
    void reveal(bool shown, bool animate = true);
    bool revealed() const { return m_shown; }

    QWidget *content() const { return m_content; }
    double opacity() const;
    QVariantAnimation &fadeAnimation() { return m_fade; }
    QVariantAnimation &growAnimation() { return m_grow; }

    // Called at every width step, for the header to refit around the box.
    std::function<void()> onResized;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void setOpacity(double opacity);
    void setRevealedWidth(int width);
    void settle();

    QWidget *m_content;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QVariantAnimation m_fade;
    QVariantAnimation m_grow;
    bool m_shown = false;
    int m_width = 0;
};
