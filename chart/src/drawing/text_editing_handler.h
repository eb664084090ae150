#pragma once

#include "chart/src/drawing/editable_text_object.h"

#include <QString>

#include <functional>
#include <memory>

class ChartRefreshScheduler;
class DrawingController;

// The hidden input the user types into while a text or note is edited in
// place: its text and its keyboard focus. The chart view supplies one (an
// invisible 1 × 1 px multi-line field, Return inserting a line break); it
// calls the handler's callbacks on every change.
class TextEditingInput {
public:
    virtual ~TextEditingInput() = default;

    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    virtual bool hasFocus() const = 0;
    virtual bool canRequestFocus() const = 0;
    virtual void requestFocus() = 0;
    // Whether the input is on stage (only while an edit runs).
    virtual void setOnStage(bool onStage) = 0;

    std::function<void()> textChanged;
    std::function<void()> focusChanged;
    // Editing complete or submitted.
    std::function<void()> editingComplete;
};

// Lets the user type a free text or a note directly on the chart: binds the
// hidden input to the drawing, blinks the drawing's caret every 500 ms and
// ends the edit when the input loses the focus for good (checked after the
// current event) or reports completion, keeping the trimmed text or
// removing a drawing left empty.
class TextEditingHandler {
public:
    static constexpr qint64 kCaretBlinkMicros = 500'000;

    // The two schedulers drive the caret blink and the deferred focus check.
    TextEditingHandler(DrawingController &drawings, std::function<void()> onStateChanged, TextEditingInput &input,
                       std::unique_ptr<ChartRefreshScheduler> caretTimer,
                       std::unique_ptr<ChartRefreshScheduler> deferred);
    ~TextEditingHandler();

    const std::shared_ptr<EditableTextObject> &editingObject() const { return m_editing; }

    // Edits a free text or a note; a price note is never edited. A running
    // edit is finished first.
    void startEditing(const std::shared_ptr<EditableTextObject> &drawing);
    void finishEditing();
    void requestFocus();
    // Finishes a running edit and stops the caret; the handler is not used afterwards.
    void dispose();

private:
    void startCaretBlink();
    void stopCaretBlink();
    void setCaretVisible(bool visible);
    void onTextChanged();
    void onFocusChanged();

    DrawingController &m_drawings;
    std::function<void()> m_onStateChanged;
    TextEditingInput &m_input;
    std::unique_ptr<ChartRefreshScheduler> m_caretTimer;
    std::unique_ptr<ChartRefreshScheduler> m_deferred;
    std::shared_ptr<EditableTextObject> m_editing;
    bool m_caretPhase = true;
    bool m_caretRunning = false;
    bool m_focusCheckPending = false;
    bool m_disposed = false;
};
