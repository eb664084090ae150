#pragma once

#include "ui/windowing/window_platform.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

// The native window of one secondary view: a top-level widget that shows the
// content the collection host gives it. Closing it from outside asks its
// owner instead of closing at once.
class PlatformWindowWidget : public QWidget {
    Q_OBJECT
public:
    PlatformWindowWidget(qint64 viewId, PlatformWindowKind kind, PlatformWindowDelegate delegate);
    ~PlatformWindowWidget() override;

    qint64 viewId() const { return m_viewId; }
    PlatformWindowKind kind() const { return m_kind; }
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // Closes for real (the owner asked for it).
    void destroyWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    qint64 m_viewId;
    PlatformWindowKind m_kind;
    PlatformWindowDelegate m_delegate;
    QPointer<QWidget> m_content;
    bool m_destroying = false;
};

// The platform's views over Qt top-level widgets: every top-level widget with
// the property "ombrixViewId" is a view (the main window is view 0, the
// implicit view); secondary windows are PlatformWindowWidgets numbered from 1.
class QtWindowPlatform : public QObject, public WindowPlatform {
    Q_OBJECT
public:
    static constexpr auto kViewIdProperty = "ombrixViewId";

    // The process-wide platform, created on first use (needs a QApplication).
    static std::shared_ptr<QtWindowPlatform> shared();

    QtWindowPlatform();
    ~QtWindowPlatform() override;

    QList<PlatformView> views() const override;
    std::optional<qint64> implicitViewId() const override;
    std::unique_ptr<PlatformWindowController> createWindow(PlatformWindowSpec windowSpec) override;
    // The screen under the pointer, where the host centres a new window; the
    // primary screen when the pointer is on none.
    std::optional<QSizeF> availableScreenSize() const override;

    // The top-level widget of a view.
    QWidget *viewWidget(qint64 viewId) const;

signals:
    // A view appeared, vanished, was shown, hidden or resized.
    void viewMetricsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);
    void scheduleMetricsChanged();

    qint64 m_nextViewId = 1;
    QSet<QObject *> m_watched;
    bool m_notifyScheduled = false;
};
