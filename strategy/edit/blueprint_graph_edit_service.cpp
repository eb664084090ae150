#include "strategy/edit/blueprint_graph_edit_service.h"

BlueprintDocumentPtr BlueprintGraphEditService::execute(const BlueprintGraphEditCommand &command,
                                                        const BlueprintDocumentPtr &document)
{
    const BlueprintDocumentPtr result = command.apply(document);
    if (result != document)
        m_history.record(result, document);
    return result;
}
