#include "chart/src/drawing/text_editing_handler.h"

#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/drawing/price_note_object.h"

TextEditingHandler::TextEditingHandler(DrawingController &drawings, std::function<void()> onStateChanged,
                                       TextEditingInput &input, std::unique_ptr<ChartRefreshScheduler> caretTimer,
                                       std::unique_ptr<ChartRefreshScheduler> deferred)
    : m_drawings(drawings),
      m_onStateChanged(std::move(onStateChanged)),
      m_input(input),
      m_caretTimer(std::move(caretTimer)),
      m_deferred(std::move(deferred))
{
    m_input.setText({});
    m_input.setOnStage(false);
    m_input.textChanged = [this] { onTextChanged(); };
    m_input.focusChanged = [this] { onFocusChanged(); };
    m_input.editingComplete = [this] { finishEditing(); };
}

TextEditingHandler::~TextEditingHandler()
{
    dispose();
}

void TextEditingHandler::startEditing(const std::shared_ptr<EditableTextObject> &drawing)
{
    if (m_disposed || !drawing || dynamic_cast<const PriceNoteObject *>(drawing.get()))
        return;
    if (m_editing && m_editing != drawing)
        finishEditing(); // the running edit keeps its trimmed text or goes
    m_editing = drawing;
    drawing->isEditing = true;
    m_input.setText(drawing->text);
    setCaretVisible(true);
    startCaretBlink();
    m_input.setOnStage(true);
    m_drawings.notifyListeners();
    if (m_onStateChanged)
        m_onStateChanged();
}

void TextEditingHandler::finishEditing()
{
    if (!m_editing)
        return;
    const std::shared_ptr<EditableTextObject> drawing = m_editing;
    const QString trimmed = m_input.text().trimmed();
    drawing->isEditing = false;
    drawing->caretVisible = false;
    if (trimmed.isEmpty()) {
        m_drawings.removeObject(drawing);
    } else {
        drawing->text = trimmed;
        m_drawings.notifyListeners();
    }
    stopCaretBlink();
    m_editing.reset();
    m_input.setOnStage(false);
    if (m_onStateChanged)
        m_onStateChanged();
}

void TextEditingHandler::requestFocus()
{
    if (m_input.canRequestFocus())
        m_input.requestFocus();
}

void TextEditingHandler::dispose()
{
    if (m_disposed)
        return;
    finishEditing();
    stopCaretBlink();
    m_deferred->cancel();
    m_input.textChanged = {};
    m_input.focusChanged = {};
    m_input.editingComplete = {};
    m_disposed = true;
}

void TextEditingHandler::startCaretBlink()
{
    m_caretRunning = true;
    m_caretTimer->schedule(kCaretBlinkMicros, [this] {
        m_caretPhase = !m_caretPhase;
        setCaretVisible(m_caretPhase);
        if (m_caretRunning)
            startCaretBlink();
    });
}

void TextEditingHandler::stopCaretBlink()
{
    m_caretTimer->cancel();
    m_caretRunning = false;
    m_caretPhase = true;
    setCaretVisible(false);
}

void TextEditingHandler::setCaretVisible(bool visible)
{
    if (!m_editing)
        return;
    m_editing->caretVisible = visible;
    m_drawings.notifyListeners();
}

void TextEditingHandler::onTextChanged()
{
    if (!m_editing)
        return;
    m_editing->text = m_input.text();
    m_editing->caretVisible = m_caretPhase;
    m_drawings.notifyListeners();
}

void TextEditingHandler::onFocusChanged()
{
    if (m_input.hasFocus() || m_focusCheckPending)
        return;
    // Checked after the current event: focus that leaves and comes back at once does not end the edit.
    m_focusCheckPending = true;
    m_deferred->schedule(0, [this] {
        m_focusCheckPending = false;
        if (!m_input.hasFocus())
            finishEditing();
    });
}
