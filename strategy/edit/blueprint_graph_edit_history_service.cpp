#include "strategy/edit/blueprint_graph_edit_history_service.h"

void BlueprintGraphEditHistoryService::record(const BlueprintDocumentPtr &after, const BlueprintDocumentPtr &before)
{
    m_undo.append({before, after});
    if (m_undo.size() > entryLimit)
        m_undo.removeFirst();
    m_redo.clear();
    syncDepth();
}

BlueprintDocumentPtr BlueprintGraphEditHistoryService::undo()
{
    if (m_undo.isEmpty())
        return nullptr;
    m_redo.append(m_undo.takeLast());
    syncDepth();
    return m_redo.last().before;
}

BlueprintDocumentPtr BlueprintGraphEditHistoryService::redo()
{
    if (m_redo.isEmpty())
        return nullptr;
    m_undo.append(m_redo.takeLast());
    syncDepth();
    return m_undo.last().after;
}

void BlueprintGraphEditHistoryService::clear()
{
    m_undo.clear();
    m_redo.clear();
    syncDepth();
}

void BlueprintGraphEditHistoryService::syncDepth()
{
    m_undoDepth.set(int(m_undo.size()));
    m_redoDepth.set(int(m_redo.size()));
}
