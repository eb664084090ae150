#include "plugin/plugin_registrar.h"

#include <QLibrary>
#include <gtest/gtest.h>

namespace {

class RecordingRegistrar final : public PluginRegistrar {
public:
    void addMethodCallDelegate(const QString &channel, PluginMethodHandler handler) override
    {
        channels.append(channel);
        this->handler = std::move(handler);
    }
    QStringList channels;
    PluginMethodHandler handler;
};

struct Answer {
    bool notImplemented = false;
    QVariant value;
};

Answer call(const RecordingRegistrar &registrar, const QString &method, const QVariant &arguments = {})
{
    Answer answer;
    int calls = 0;
    PluginMethodResult result{[&](const QVariant &v) {
                                  answer.value = v;
                                  ++calls;
                              },
                              [&](const QString &, const QString &, const QVariant &) { ++calls; },
                              [&] {
                                  answer.notImplemented = true;
                                  ++calls;
                              }};
    registrar.handler(method, arguments, result);
    EXPECT_EQ(calls, 1) << "the result callback is called exactly once";
    return answer;
}

TEST(ChartPlugin, RegistersItsChannelAndAnswersThePlatformVersion)
{
    QLibrary library(QStringLiteral(LUMTRA_CHART_PLUGIN_PATH));
    auto entry = reinterpret_cast<PluginRegisterFunction>(library.resolve("lumtra_chart_register"));
    ASSERT_NE(entry, nullptr) << library.errorString().toStdString();
    RecordingRegistrar registrar;
    entry(&registrar);
    ASSERT_EQ(registrar.channels, QStringList{QStringLiteral("lumtra_chart")});

    const Answer version = call(registrar, QStringLiteral("getPlatformVersion"));
    EXPECT_FALSE(version.notImplemented);
    EXPECT_TRUE(version.value.toString().contains(u' '));
    EXPECT_EQ(call(registrar, QStringLiteral("getPlatformVersion"), QVariantMap{{"x", 1}}).value, version.value);

    for (const char *other : {"getplatformversion", "getPlatformVersion2", ""})
        EXPECT_TRUE(call(registrar, QString::fromLatin1(other)).notImplemented) << other;

    const auto *number = reinterpret_cast<const double *>(library.resolve("lumtra_chartVersionNumber"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(*number, 1.0);
}

} // namespace
