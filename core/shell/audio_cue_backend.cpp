#include "core/shell/audio_cue_backend.h"

#include "core/shell/audio_service.h"
#include "framework/app_error.h"
#include "framework/bundled_module.h"

namespace {

// Loads the sound engine's module when it first starts and hands it the
// assets' resource addresses. The module stays loaded for the process: the
// engine's objects and code live in it.
class SoundModuleBackend final : public AudioCueBackend {
public:
    explicit SoundModuleBackend(QString modulePath) : m_modulePath(std::move(modulePath)) {}
    ~SoundModuleBackend() override { dispose(); }

    QCoro::Task<> init(QStringList assets) override
    {
        if (!m_engine)
            m_engine = loadEngine();
        QStringList sources;
        for (const QString &asset : assets)
            sources << sourceOf(asset);
        co_await m_engine->init(sources);
    }

    QCoro::Task<> playAsset(QString asset, double volume) override
    {
        if (m_engine)
            co_await m_engine->playAsset(sourceOf(asset), volume);
    }

    void dispose() override
    {
        if (m_engine)
            m_engine->dispose();
    }

private:
    static QString sourceOf(const QString &asset)
    {
        return QStringLiteral("qrc:/common/resources/") + AudioService::normalizeAssetKey(asset);
    }

    std::unique_ptr<AudioCueBackend> loadEngine() const
    {
        // The default is found when the engine first starts, after the first
        // frame: finding the folder of this code searches its symbol table.
        QString why;
        const auto create = reinterpret_cast<CreateSoundEffectEngine>(
            moduleSymbol(m_modulePath.isEmpty() ? defaultSoundModulePath() : m_modulePath,
                         kCreateSoundEffectEngineSymbol, why));
        if (!create)
            throw AppError(QStringLiteral("sound engine not loaded: ") + why);
        return std::unique_ptr<AudioCueBackend>(create());
    }

    QString m_modulePath;
    std::unique_ptr<AudioCueBackend> m_engine;
};

} // namespace

QString defaultSoundModulePath()
{
    return bundledModulePath(QStringLiteral(OMBRIX_SOUND_MODULE_FILE), QStringLiteral(OMBRIX_SOUND_MODULE_BUILD_DIR));
}

std::unique_ptr<AudioCueBackend> createAudioCueBackend(const QString &modulePath)
{
    return std::make_unique<SoundModuleBackend>(modulePath);
}
