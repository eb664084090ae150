#include "core/shell/audio_service.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include "tests/core/net/network_test_support.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// Records what the service asks of its backend; can fail to start or to play.
struct BackendLog {
    QStringList preloaded;
    QStringList played;
    bool disposed = false;
};

class RecordingBackend final : public AudioCueBackend {
public:
    RecordingBackend(std::shared_ptr<BackendLog> log, bool failStart = false, bool failPlay = false)
        : m_log(std::move(log)), m_failStart(failStart), m_failPlay(failPlay)
    {
    }
    QCoro::Task<> init(QStringList assets) override
    {
        if (m_failStart)
            throw std::runtime_error("no audio device");
        m_log->preloaded = assets;
        co_return;
    }
    QCoro::Task<> playAsset(QString asset, double volume) override
    {
        EXPECT_DOUBLE_EQ(volume, 1.0);
        if (m_failPlay)
            throw std::runtime_error("decoder failed");
        m_log->played << asset;
        co_return;
    }
    void dispose() override { m_log->disposed = true; }

private:
    std::shared_ptr<BackendLog> m_log;
    bool m_failStart;
    bool m_failPlay;
};

class AudioServiceTest : public ::testing::Test {
protected:
    AudioService &makeService(bool failStart = false, bool failPlay = false)
    {
        service = std::make_unique<AudioService>(std::make_unique<RecordingBackend>(log, failStart, failPlay));
        runTask(service->init());
        return *service;
    }

    network_test::FakeClockScope clockScope;
    std::shared_ptr<BackendLog> log = std::make_shared<BackendLog>();
    std::unique_ptr<AudioService> service;
};

TEST_F(AudioServiceTest, PreloadsEveryCueInTableOrder)
{
    makeService();
    EXPECT_TRUE(service->engineReady());
    EXPECT_EQ(log->preloaded, (QStringList{"sounds/login.wav", "sounds/open.wav", "sounds/error.wav",
                                           "sounds/closing_positions.wav", "sounds/info.wav"}));
}

TEST_F(AudioServiceTest, RepeatOfTheSameCueWithin350MsIsDropped)
{
    makeService();
    struct Step {
        std::chrono::milliseconds after;
        int playedTotal;
    };
    // 0 plays; +100 is dropped; +249 (349 after the first) is dropped; +1 (350) plays.
    const std::vector<Step> steps = {{0ms, 1}, {100ms, 1}, {249ms, 1}, {1ms, 2}};
    for (const Step &step : steps) {
        clockScope.clock().advance(step.after);
        service->playOpenPosition();
        EXPECT_EQ(log->played.size(), step.playedTotal) << "after " << step.after.count() << " ms";
    }
}

TEST_F(AudioServiceTest, DifferentCuesNeverDropEachOther)
{
    makeService();
    service->playOpenPosition();
    clockScope.clock().advance(10ms);
    service->playError();
    service->playClosePosition();
    service->playLoginSuccess();
    runTask(service->playCue(AudioCue::info));
    EXPECT_EQ(log->played, (QStringList{"sounds/open.wav", "sounds/error.wav", "sounds/closing_positions.wav",
                                        "sounds/login.wav", "sounds/info.wav"}));
}

TEST_F(AudioServiceTest, EngineThatCannotStartKeepsEveryCueSilent)
{
    makeService(/*failStart=*/true);
    EXPECT_FALSE(service->engineReady());
    service->playError();
    EXPECT_NO_THROW(runTask(service->playAsset(QStringLiteral("sounds/open.wav"))));
    EXPECT_TRUE(log->played.isEmpty());
}

TEST_F(AudioServiceTest, PlaybackFailureNeverReachesTheCaller)
{
    makeService(false, /*failPlay=*/true);
    EXPECT_NO_THROW(runTask(service->playCue(AudioCue::error)));
    EXPECT_NO_THROW(service->playOpenPosition());
}

TEST_F(AudioServiceTest, DisabledServiceStillRecordsTheCueTime)
{
    makeService();
    service->enabled.set(false);
    service->playOpenPosition(); // silent, but starts the 350 ms window
    service->enabled.set(true);
    clockScope.clock().advance(200ms);
    service->playOpenPosition();
    EXPECT_TRUE(log->played.isEmpty());
}

TEST_F(AudioServiceTest, ServesAsTheSoundCuePlayerUntilClosed)
{
    makeService();
    ASSERT_NE(SoundCue::current(), nullptr);
    SoundCue::current()->playClosePosition();
    EXPECT_EQ(log->played, QStringList{"sounds/closing_positions.wav"});
    service->onClose();
    EXPECT_TRUE(log->disposed);
    EXPECT_EQ(SoundCue::current(), nullptr);
}

TEST(AudioAssets, KeysArePrefixedOnceAndEveryCueFileIsBundled)
{
    EXPECT_EQ(AudioService::normalizeAssetKey(QStringLiteral("sounds/open.wav")),
              QStringLiteral("assets/sounds/open.wav"));
    EXPECT_EQ(AudioService::normalizeAssetKey(QStringLiteral("assets/sounds/open.wav")),
              QStringLiteral("assets/sounds/open.wav"));
    for (const QString &asset : AudioService::cueAssets()) {
        QFile file(QStringLiteral(":/common/resources/") + AudioService::normalizeAssetKey(asset));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << asset.toStdString();
        const QByteArray header = file.read(12);
        EXPECT_TRUE(header.startsWith("RIFF") && header.mid(8, 4) == "WAVE") << asset.toStdString();
    }
}

TEST(AudioBackend, DefaultBackendNeverThrowsFromPlayWithoutADevice)
{
    // This machine has no sound device (or one): either way nothing escapes.
    AudioService service(createAudioCueBackend(QStringLiteral(OMBRIX_SOUND_MODULE_PATH)));
    runTask(service.init());
    EXPECT_NO_THROW(runTask(service.playAsset(QStringLiteral("sounds/info.wav"))));
}

TEST(AudioBackend, EngineModuleLoadsAndAMissingOneLeavesEveryCueSilent)
{
    const struct {
        const char *modulePath; // empty: the default lookup, from this test program's folder
        bool loads;
    } cases[] = {
        {"", true},
        {OMBRIX_SOUND_MODULE_PATH, true},
        {"/nonexistent/libombrix_sound.so", false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.modulePath);
        std::unique_ptr<AudioCueBackend> backend = createAudioCueBackend(QString::fromUtf8(item.modulePath));
        QString failure;
        try {
            runTask(backend->init(AudioService::cueAssets().values()));
        } catch (const AppError &error) {
            failure = error.message();
        }
        // Without a sound device the loaded engine refuses to start; it is never "not loaded".
        EXPECT_EQ(failure.startsWith(QStringLiteral("sound engine not loaded")), !item.loads) << failure.toStdString();
        EXPECT_NO_THROW(runTask(backend->playAsset(QStringLiteral("sounds/info.wav"), 1.0)));
        backend->dispose();
    }
}

TEST(AudioBackend, DefaultLookupFindsTheModuleTheBuildWrote)
{
    // This program lives in another folder than the terminal and links the core
    // itself: the lookup still reaches the module the terminal ships.
    EXPECT_EQ(QFileInfo(defaultSoundModulePath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(OMBRIX_SOUND_MODULE_PATH)).canonicalFilePath());
}

TEST(AudioBackend, AnEngineThatCannotLoadAtStartUpLeavesOneLogLineAndSilence)
{
    auto &locator = ServiceLocator::instance();
    locator.reset();
    QStringList printed;
    DebugPrinter::setSink([&printed](const QString &line) { printed << line; });
    AudioService &audio = locator.put<AudioService>(
        std::make_unique<AudioService>(createAudioCueBackend(QStringLiteral("/nonexistent/libombrix_sound.so"))));
    audio.initAfterFirstFrame();
    EXPECT_NO_THROW(locator.notifyFrameDrawn());
    EXPECT_NO_THROW(runTask(audio.playAsset(QStringLiteral("sounds/info.wav"))));
    audio.playError();
    DebugPrinter::setSink({});
    locator.reset();

    ASSERT_EQ(printed.size(), 1) << printed.join(u'\n').toStdString();
    EXPECT_TRUE(printed.front().startsWith(QStringLiteral("[audio] sound cues off: sound engine not loaded")))
        << printed.front().toStdString();
}

TEST_F(AudioServiceTest, EngineStartedAfterTheFirstFrameStaysStoppedUntilThen)
{
    auto &locator = ServiceLocator::instance();
    locator.reset();
    AudioService &audio = locator.put<AudioService>(
        std::make_unique<AudioService>(std::make_unique<RecordingBackend>(log)));
    audio.initAfterFirstFrame();
    runTask(audio.playAsset(QStringLiteral("sounds/info.wav")));
    EXPECT_TRUE(log->preloaded.isEmpty());
    EXPECT_TRUE(log->played.isEmpty());

    locator.notifyFrameDrawn();
    EXPECT_EQ(log->preloaded, AudioService::cueAssets().values());
    runTask(audio.playAsset(QStringLiteral("sounds/info.wav")));
    EXPECT_EQ(log->played, QStringList{QStringLiteral("sounds/info.wav")});
    locator.reset();
}

} // namespace
