#pragma once

#include "strategy/codec/blueprint_file_dialog.h"

#include <QPointer>
#include <QWidget>

// The desktop's own save and open dialogs for package files.
class BlueprintQtFileDialog : public BlueprintFileDialog {
public:
    explicit BlueprintQtFileDialog(QWidget *parent = nullptr) : m_parent(parent) {}

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, BlueprintFileTypeGroup group) override;
    QCoro::Task<std::optional<QString>> openFile(BlueprintFileTypeGroup group) override;

private:
    QPointer<QWidget> m_parent;
};
