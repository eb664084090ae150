#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>

// State of the extension-market tab.
class ExtensionController : public Service, public Locatable<ExtensionController> {
public:
    Rx<QString> selectedExtensionId;

    // Selects the extension with this id (trimmed; an empty id does nothing).
    virtual QCoro::Task<> openExtensionDetailById(QString id);
    // Entering the market tab: keeps the selection and reloads the market
    // (the market list lands with the extension page).
    virtual QCoro::Task<> refreshOnEnter() { co_return; }
};
