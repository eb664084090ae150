#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// What a native plug-in sees of its host: a registrar on which it opens named
// method channels. The host owns every handler it is given.

// The one answer to one method call.
struct PluginMethodResult {
    std::function<void(const QVariant &)> success;
    std::function<void(const QString &code, const QString &message, const QVariant &details)> error;
    std::function<void()> notImplemented;
};

using PluginMethodHandler =
    std::function<void(const QString &method, const QVariant &arguments, const PluginMethodResult &result)>;

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual void addMethodCallDelegate(const QString &channel, PluginMethodHandler handler) = 0;
};

// Every plug-in library exports this C entry point under its own name.
using PluginRegisterFunction = void (*)(PluginRegistrar *registrar);
