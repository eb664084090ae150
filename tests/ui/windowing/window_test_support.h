#pragma once

#include "framework/method_channel.h"
#include "ui/windowing/window_platform.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace window_testing {

// Records every call on the window-control channel and answers nothing.
class RecordingWindowHost {
public:
    struct Call {
        QString method;
        QVariantMap arguments;
    };

    RecordingWindowHost()
    {
        MethodChannelHub::instance().setHostHandler(QStringLiteral("lumtra/window_control"),
                                                    [this](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                        calls.append({call.method, call.arguments.toMap()});
                                                        if (failingMethods.contains(call.method))
                                                            throw PlatformCallError(QStringLiteral("UNAVAILABLE"));
                                                        co_return QVariant();
                                                    });
    }
    ~RecordingWindowHost() { MethodChannelHub::instance().setHostHandler(QStringLiteral("lumtra/window_control"), {}); }

    QStringList methods() const
    {
        QStringList list;
        for (const Call &call : calls)
            list.append(call.method);
        return list;
    }
    const Call *find(const QString &method) const
    {
        for (const Call &call : calls)
            if (call.method == method)
                return &call;
        return nullptr;
    }

    QList<Call> calls;
    QStringList failingMethods;
};

class FakePlatform;

class FakeController final : public PlatformWindowController {
public:
    FakeController(FakePlatform &platform, qint64 viewId, PlatformWindowSpec windowSpec)
        : platform(platform), id(viewId), windowSpec(std::move(windowSpec)), size(this->windowSpec.preferredSize)
    {
    }

    ~FakeController() override;

    PlatformWindowKind kind() const override { return windowSpec.kind; }
    qint64 viewId() const override { return id; }
    bool isDestroyed() const override { return destroyed; }
    void destroy() override;
    void activate() override { ++activations; }
    QSizeF contentSize() const override { return size; }
    void setConstraints(const WindowSizeConstraints &value) override { constraints = value; }
    void setSize(const QSizeF &value) override
    {
        size = value;
        ++resizes;
    }

    // The platform reports the window gone.
    void reportDestroyed();

    FakePlatform &platform;
    qint64 id;
    PlatformWindowSpec windowSpec;
    QSizeF size;
    std::optional<WindowSizeConstraints> constraints;
    int activations = 0;
    int resizes = 0;
    int destroyRequests = 0;
    bool destroyed = false;
};

// Views and windows without a display.
class FakePlatform : public WindowPlatform {
public:
    FakePlatform() { listed.append({0, QSize(2560, 1600)}); }

    QList<PlatformView> views() const override { return listed; }
    std::optional<qint64> implicitViewId() const override { return implicitView; }
    std::optional<QSizeF> availableScreenSize() const override { return availableScreen; }
    std::unique_ptr<PlatformWindowController> createWindow(PlatformWindowSpec windowSpec) override
    {
        auto controller = std::make_unique<FakeController>(*this, nextViewId++, std::move(windowSpec));
        controllers.append(controller.get());
        if (listNewViews)
            listed.append({controller->id, QSize(800, 600)});
        return controller;
    }

    void unlist(qint64 viewId)
    {
        listed.erase(std::remove_if(listed.begin(), listed.end(),
                                    [viewId](const PlatformView &view) { return view.viewId == viewId; }),
                     listed.end());
    }
    FakeController *controller(qint64 viewId) const
    {
        for (FakeController *controller : controllers)
            if (controller->id == viewId)
                return controller;
        return nullptr;
    }

    QList<PlatformView> listed;
    std::optional<qint64> implicitView = 0;
    std::optional<QSizeF> availableScreen;
    qint64 nextViewId = 1;
    bool listNewViews = true;
    bool reportDestroyOnRequest = true;
    QList<FakeController *> controllers; // owned by the manager
};

inline FakeController::~FakeController()
{
    platform.controllers.removeOne(this);
}

inline void FakeController::destroy()
{
    ++destroyRequests;
    if (platform.reportDestroyOnRequest)
        reportDestroyed();
}

inline void FakeController::reportDestroyed()
{
    if (destroyed)
        return;
    destroyed = true;
    platform.unlist(id);
    if (windowSpec.delegate.onDestroyed)
        windowSpec.delegate.onDestroyed();
}

} // namespace window_testing
