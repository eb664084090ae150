#pragma once

#include "ui/windowing/app_window_entry.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CreateOrderController;
class CreateOrderPage;

// The scene page of an order window: creates the window's controller from
// the window arguments, registers it under "create_order_window_<id>" and
// shows the order page; without a symbol, market, base or quote it shows
// only a title bar and "Invalid order window arguments.".
class CreateOrderStandalonePage : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString symbol;
        QString type;
        QString prefix;
        QString suffix;
        std::optional<QString> mode;
        std::optional<double> currentPrice;
        QString title;
    };
    CreateOrderStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ~CreateOrderStandalonePage() override;

    // The page's values from the entry's arguments (texts trimmed).
    static Values fromEntry(const AppWindowEntry &entry);
    // Registers this page as the builder of the order scene.
    static void registerSceneBuilder();

    CreateOrderPage *orderPage() const;
    CreateOrderController *controller() const { return m_controller; }
    QString controllerTag() const { return m_tag; }

private:
    QString m_windowId;
    QString m_tag;
    CreateOrderController *m_controller = nullptr;
    QPointer<CreateOrderPage> m_page;
};
