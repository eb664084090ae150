#pragma once

#include "strategy/edit/blueprint_graph_edit_commands.h"
#include "strategy/edit/blueprint_graph_edit_history_service.h"

// Runs the editor's commands and keeps their undo/redo history. One service
// serves every document; the editor clears the history whenever another
// blueprint becomes the active one, so undo never reaches across documents.
class BlueprintGraphEditService {
public:
    // The document to use from now on; a change is recorded, an unchanged
    // result (the same pointer) is not.
    BlueprintDocumentPtr execute(const BlueprintGraphEditCommand &command, const BlueprintDocumentPtr &document);
    // The document to put in place, or null when there is nothing to do.
    BlueprintDocumentPtr undo() { return m_history.undo(); }
    BlueprintDocumentPtr redo() { return m_history.redo(); }
    void clearHistory() { m_history.clear(); }

    const BlueprintGraphEditHistoryService &history() const { return m_history; }

private:
    BlueprintGraphEditHistoryService m_history;
};
