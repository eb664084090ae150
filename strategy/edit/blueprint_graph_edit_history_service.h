#pragma once

#include "framework/reactive.h"
#include "strategy/model/blueprint_document.h"

#include <QList>

#include <optional>

// One executed change: the document before and after it.
struct BlueprintGraphHistoryEntry {
    BlueprintDocumentPtr before;
    BlueprintDocumentPtr after;
};

// Undo and redo lists of whole documents (oldest first, at most 200 undo
// entries) with two observable depths that the undo and redo buttons follow.
class BlueprintGraphEditHistoryService {
public:
    static constexpr qsizetype entryLimit = 200;

    // Appends {before, after}, drops the oldest entry beyond the limit and
    // empties the redo list.
    void record(const BlueprintDocumentPtr &after, const BlueprintDocumentPtr &before);
    // The before document of the newest entry, which moves to the redo list;
    // null when there is nothing to undo.
    BlueprintDocumentPtr undo();
    // The after document of the newest redo entry, which moves back; null
    // when there is nothing to redo.
    BlueprintDocumentPtr redo();
    void clear();

    const Rx<int> &undoDepth() const { return m_undoDepth; }
    const Rx<int> &redoDepth() const { return m_redoDepth; }

private:
    void syncDepth();

    QList<BlueprintGraphHistoryEntry> m_undo;
    QList<BlueprintGraphHistoryEntry> m_redo;
    Rx<int> m_undoDepth{0};
    Rx<int> m_redoDepth{0};
};
