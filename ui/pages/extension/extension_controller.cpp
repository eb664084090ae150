#include "ui/pages/extension/extension_controller.h"

QCoro::Task<> ExtensionController::openExtensionDetailById(QString id)
{
    id = id.trimmed();
    if (id.isEmpty())
        co_return;
    selectedExtensionId.set(id);
}
