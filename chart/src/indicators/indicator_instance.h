#pragma once

#include <QString>

#include <memory>
#include <optional>

class IndicatorRenderer;

// One indicator shown on one chart: identity, name, visibility, maximised
// state and pane height around a renderer shared with the chart's owner.
class IndicatorInstance {
public:
    IndicatorInstance(QString id, QString name, std::shared_ptr<IndicatorRenderer> renderer,
                      std::optional<QString> badge = std::nullopt);

    // Name: the given one, else the renderer's short name, else its class
    // name without "Renderer"; id: name, "_" and the time in microseconds.
    static std::shared_ptr<IndicatorInstance> fromRenderer(std::shared_ptr<IndicatorRenderer> renderer,
                                                           std::optional<QString> name = std::nullopt,
                                                           std::optional<QString> badge = std::nullopt);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const std::optional<QString> &badge() const { return m_badge; }
    const std::shared_ptr<IndicatorRenderer> &renderer() const { return m_renderer; }
    bool isMain() const { return m_isMain; }

    bool visible = true;
    bool maximized = false;
    double height = 0; // pane body height in px

private:
    static QString fallbackName(const IndicatorRenderer &renderer);

    QString m_id;
    QString m_name;
    std::optional<QString> m_badge;
    std::shared_ptr<IndicatorRenderer> m_renderer;
    bool m_isMain;
};

using IndicatorInstancePtr = std::shared_ptr<IndicatorInstance>;
