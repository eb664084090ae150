#pragma once

#include "strategy/editor/blueprint_project_parameter_option.h"
#include "ui/windowing/app_window_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class InputWidget;
class PropertyPanelController;
class QGridLayout;
class QScrollArea;
class TextController;

// The window in which the user picks which node parameters of the active
// blueprint are exposed as project parameters: one per blueprint, 680 × 560.
namespace BlueprintProjectParameterDialog {

// Opens the window over the calling view's window.
QCoro::Task<> show(QWidget *context);
// Throws AppError when no window manager is registered.
QCoro::Task<> openWindow(std::optional<QString> parentWindowId);
void registerSceneBuilder();
// The short value preview of a parameter row ("0.50" → "0.5"; none for null).
QString previewText(const BlueprintParamSchema &param, const QCborValue &value);

} // namespace BlueprintProjectParameterDialog

// The label and description of an exposed parameter.
class BlueprintProjectParameterMetadataEditor : public QWidget {
    Q_OBJECT
public:
    using SaveAction = std::function<void(const QString &label, const QString &description)>;
    BlueprintProjectParameterMetadataEditor(const BlueprintProjectParameterOption &option, SaveAction onSave,
                                            QWidget *parent = nullptr);
    InputWidget *labelField() const { return m_label; }
    InputWidget *descriptionField() const { return m_description; }

private:
    void dismiss();
    SaveAction m_onSave;
    InputWidget *m_label = nullptr;
    InputWidget *m_description = nullptr;
};

// The searchable grid of node cards; rebuilt from the controller on every
// search change, toggle and closed label dialog.
class ProjectParameterPicker : public QWidget {
    Q_OBJECT
public:
    explicit ProjectParameterPicker(PropertyPanelController &panel, QWidget *parent = nullptr);
    InputWidget *searchField() const { return m_search; }
    // Card widgets shown now, in order.
    QList<QWidget *> cards() const;
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void toggle(const BlueprintProjectParameterOption &option);
    int columnsFor(int width) const;

    PropertyPanelController &m_panel;
    InputWidget *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    int m_columns = 0;
};

class BlueprintProjectParameterStandalonePage : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintProjectParameterStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ProjectParameterPicker *picker() const { return m_picker; }

private:
    ProjectParameterPicker *m_picker = nullptr;
};
