#pragma once

#include "ui/kit/text_widget.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// A 14 px check box with an optional label. The caller holds the value and
// updates the box after onChanged.
class AppCheckbox : public QWidget {
    Q_OBJECT
public:
    AppCheckbox(bool value, std::function<void(bool)> onChanged, const QString &label = {}, bool enabled = true,
                std::optional<TextStyle> textStyle = std::nullopt, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    bool hasLabel() const { return m_label != nullptr; }
    double opacity() const { return m_enabled ? 1.0 : 0.55; }
    // 0 unchecked .. 1 checked, animated over 120 ms.
    double checkAmount() const { return m_amount; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    bool m_enabled;
    TextWidget *m_label = nullptr;
    QWidget *m_box = nullptr;
    QVariantAnimation *m_animation;
    double m_amount;
};
