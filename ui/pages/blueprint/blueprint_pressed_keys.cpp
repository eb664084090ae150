#include "ui/pages/blueprint/blueprint_pressed_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

BlueprintPressedKeys &BlueprintPressedKeys::instance()
{
    static BlueprintPressedKeys *keys = [] {
        auto *created = new BlueprintPressedKeys;
        created->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(created);
        return created;
    }();
    return *keys;
}

bool BlueprintPressedKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Each key event passes every object on its way; count it once.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->spontaneous() || watched->isWidgetType()) {
            if (event->type() == QEvent::KeyPress)
                m_pressed.insert(key->key());
            else if (!key->isAutoRepeat())
                m_pressed.remove(key->key());
            if (key->key() == Qt::Key_Space && m_spaceHook)
                m_spaceHook();
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        m_pressed.clear();
        break;
    default:
        break;
    }
    return false;
}
