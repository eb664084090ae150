#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class IndicatorRenderer;

// A new renderer, or the reason there is none.
struct IndicatorCreation {
    std::shared_ptr<IndicatorRenderer> renderer;
    QString error;

    explicit operator bool() const { return renderer != nullptr; }
};

// Makes renderers by indicator key ("MA", "VOL", "Volume Profile", ...),
// with their default parameters and the up and down colours of a default
// chart style.
class IndicatorFactory {
public:
    // Keys are compared exactly; any other key gives no renderer and the
    // error "Unknown indicator: <key>" instead of throwing into a UI callback.
    static IndicatorCreation createIndicator(const QString &key);
    static QStringList keys();
};
