#pragma once

#include "framework/reactive.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class BlueprintCanvasController;
class BlueprintCanvasView;
class ContextMenuHost;
class QLabel;
class QPushButton;
class QStackedWidget;

// The empty state of the canvas page: a hint and the create button.
class BlueprintCanvasBlank : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintCanvasBlank(QWidget *parent = nullptr);
    ~BlueprintCanvasBlank() override;
    // Asks for a name and creates a blank blueprint; cancel creates nothing.
    static QCoro::Task<> showCreateBlueprintDialog(QWidget *context);

private:
    int m_localeListener = -1;
};

// The blueprint tab's canvas page: the editor tab bar and toolbar above the
// node canvas, or the empty state while no blueprint is open. It serves the
// "blueprint.toolbar" commands while it is shown.
class BlueprintCanvasPage : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintCanvasPage(QWidget *parent = nullptr);
    ~BlueprintCanvasPage() override;

    BlueprintCanvasView *canvas() const { return m_canvas; }
    ContextMenuHost *menuHost() const { return m_menuHost; }
    QWidget *toolbar() const { return m_toolbar; }
    QWidget *saveToast() const { return m_toast; }
    // Installs the ten toolbar handlers into the shortcut bridge.
    void installToolbarHandlers();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showSaveToast();
    QCoro::Task<> saveFromToolbar();

    BlueprintCanvasController &m_controller;
    QStackedWidget *m_stack = nullptr;
    BlueprintCanvasBlank *m_blank = nullptr;
    QWidget *m_editorArea = nullptr;
    QWidget *m_toolbar = nullptr;
    QWidget *m_tabTitle = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QPushButton *m_groupButton = nullptr;
    QPushButton *m_leaveGroupButton = nullptr;
    QPushButton *m_backtestButton = nullptr;
    BlueprintCanvasView *m_canvas = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    QPointer<QWidget> m_toast;
    SubscriptionBag m_subscriptions;
    int m_localeListener = -1;
    bool m_backtestRunningShown = false;
};
