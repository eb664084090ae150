#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// One file-type group offered by a file dialog ("Ombrix Blueprint": lmtb, json).
struct BlueprintFileTypeGroup {
    QString label;
    QStringList extensions;
};

// The platform's save and open dialogs for package files. The desktop
// implementation lives with the widgets; tests script a fake.
class BlueprintFileDialog {
public:
    virtual ~BlueprintFileDialog() = default;
    // The chosen target path, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, BlueprintFileTypeGroup group) = 0;
    // The chosen existing file, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(BlueprintFileTypeGroup group) = 0;
};
