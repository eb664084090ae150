#pragma once

#include "ui/kit/box_decoration.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CircularSpinner;
class DefaultDialogActionScopeState;
class IconWidget;

enum class ButtonWidgetType { Primary, Secondary, Icon, Child, Custom };

struct ButtonWidgetOptions {
    std::function<void()> onTap;
    bool activateOnPointerDown = false;
    std::optional<bool> defaultDialogAction;
    QString text;
    QWidget *child = nullptr;
    IconWidget *icon = nullptr;
    std::optional<QColor> iconColor;
    std::optional<QColor> hoverIconColor;
    QString tooltip;
    std::optional<double> borderRadius;
    std::optional<QColor> backgroundColor;
    QGradientStops gradient;
    std::optional<QList<BoxShadow>> shadows;
    bool border = false;
    std::optional<QColor> borderColor;
    std::optional<double> width;
    bool fullWidth = false;
    std::optional<double> height;
    std::optional<QMargins> padding;
    bool isEnabled = true;
    bool showDisabledOverlay = true;
    bool loading = false;
    std::optional<QColor> loadingColor;
    double loadingSize = 12;
    // Label of the text constructors.
    std::optional<QColor> textColor;
    double textSize = 13;
};

// The application's one button: gradient-faced primary and secondary buttons,
// icon buttons, buttons around any content and the full-width custom button.
// Inside a dialog scope it offers itself as the Enter action when it
// qualifies (primary with a confirm/save label, or marked explicitly).
class ButtonWidget : public QWidget {
    Q_OBJECT
public:
    using Options = ButtonWidgetOptions;

    ButtonWidget(ButtonWidgetType type, Options options, QWidget *parent = nullptr);
    ~ButtonWidget() override;

    static ButtonWidget *primary(const QString &text, Options options = {});
    static ButtonWidget *secondary(const QString &text, std::function<void()> onTap, Options options = {});
    static ButtonWidget *custom(const QString &text, const QGradientStops &gradient, std::function<void()> onTap);

    ButtonWidgetType type() const { return m_type; }
    const Options &options() const { return m_options; }
    bool isActive() const { return m_options.isEnabled && !m_options.loading; }
    bool isHovering() const { return m_hovering; }
    bool isDefaultActionRegistered() const { return m_registered; }
    int defaultActionPriority() const;
    QWidget *content() const { return m_content; }

    // Updates that the owner makes when it rebuilds.
    void setEnabledState(bool enabled);
    void setLoading(bool loading);
    void setOnTap(std::function<void()> onTap);

    // Runs the action as a tap does.
    void invokeTap();

    // True when a label qualifies a primary button as the Enter action.
    static bool isDefaultActionLabel(const QString &text);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovering(bool hovering);
    void applyIconTint();
    void syncDefaultDialogActionRegistration();
    void refreshState();
    bool pointerDownMode() const;
    double radius() const;
    QGradientStops faceGradient() const;
    QColor faceColor() const;
    QList<BoxShadow> faceShadows() const;

    ButtonWidgetType m_type;
    Options m_options;
    QWidget *m_content = nullptr;
    CircularSpinner *m_spinner = nullptr;
    QWidget *m_disabledOverlay = nullptr;
    bool m_hovering = false;
    bool m_pressed = false;
    std::weak_ptr<DefaultDialogActionScopeState> m_scope;
    bool m_registered = false;
};
