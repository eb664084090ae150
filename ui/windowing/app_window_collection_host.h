#pragma once

#include "framework/reactive.h"
#include "ui/windowing/app_window_entry.h"
#include "ui/windowing/window_platform.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppWindowManagerService;
class QtWindowPlatform;

// Decides what every platform view shows and keeps the window manager in
// step with the views: the main window's view shows the root application
// view (the main window builds itself; the host adds its shortcut host), every
// secondary window's view a secondary scene shell around its page, inside a
// resize frame (grips for resizable frameless windows where the platform has none).
class AppWindowCollectionHost : public QObject {
    Q_OBJECT
public:
    explicit AppWindowCollectionHost(std::shared_ptr<QtWindowPlatform> platform, QObject *parent = nullptr);
    ~AppWindowCollectionHost() override;

    // Starts the process-wide host once (a QApplication must exist).
    static AppWindowCollectionHost *install();
    static AppWindowCollectionHost *instance();

    // The entry a view shows, or none for the root application view.
    std::optional<AppWindowEntry> entryForView(qint64 viewId) const;
    const QString &viewSignature() const { return m_viewSignature; }

    // The scopes of the main window's root shortcut host.
    static QList<struct ShortcutScope> mainWindowScopes();

    static QString signatureOf(const QList<PlatformView> &views);

private:
    void start();
    void syncViewsIfNeeded();
    void rebuild();
    void scheduleViewSync(QList<PlatformView> views);
    void buildViews(const QList<PlatformView> &views);
    void buildChildForView(const PlatformView &view);
    void watchRegistry();
    AppWindowManagerService *manager() const;

    std::shared_ptr<QtWindowPlatform> m_platform;
    QList<PlatformView> m_views;
    QString m_viewSignature;
    bool m_syncScheduled = false;
    Subscription m_registryChanges;
    quint64 m_watchedManager = 0;
};
