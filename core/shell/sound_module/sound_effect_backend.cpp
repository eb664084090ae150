// The sound engine's module: the only code that sees Qt Multimedia, loaded
// when the audio service starts its engine (core/shell/audio_cue_backend.cpp).
#include "core/shell/audio_cue_backend.h"
#include "framework/app_error.h"

#include <QAudioDevice>
#include <QHash>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include <type_traits>

namespace {

// Short preloaded sounds through QSoundEffect, each named by its resource
// address. Only one cue sounds at a time: a new cue cuts the previous one off.
class SoundEffectBackend final : public AudioCueBackend {
public:
    ~SoundEffectBackend() override { dispose(); }

    QCoro::Task<> init(QStringList assets) override
    {
        if (!m_running) {
            const QAudioDevice device = QMediaDevices::defaultAudioOutput();
            if (device.isNull())
                throw AppError(QStringLiteral("no sound output device"));
            m_device = device;
            m_running = true;
        }
        for (const QString &asset : assets)
            loadSource(asset);
        co_return;
    }

    QCoro::Task<> playAsset(QString asset, double volume) override
    {
        QSoundEffect *sound = loadSource(asset);
        if (!sound)
            co_return;
        if (m_lastVoice && m_lastVoice->isPlaying())
            m_lastVoice->stop();
        sound->setVolume(float(volume));
        sound->play();
        m_lastVoice = sound;
        co_return;
    }

    void dispose() override
    {
        m_lastVoice = nullptr;
        if (m_running) {
            for (QSoundEffect *sound : std::as_const(m_cache)) {
                sound->stop();
                delete sound;
            }
            m_running = false;
        }
        m_cache.clear();
    }

private:
    // The cached sound of an asset (keyed by its address); a sound that
    // failed to load is dropped so that its next use tries again.
    QSoundEffect *loadSource(const QString &asset)
    {
        if (!m_running)
            return nullptr;
        if (QSoundEffect *cached = m_cache.value(asset)) {
            if (cached->status() != QSoundEffect::Error)
                return cached;
            m_cache.remove(asset);
            if (m_lastVoice == cached)
                m_lastVoice = nullptr;
            delete cached;
        }
        auto *sound = new QSoundEffect(m_device);
        sound->setSource(QUrl(asset));
        if (sound->status() == QSoundEffect::Error) {
            delete sound;
            return nullptr;
        }
        m_cache.insert(asset, sound);
        return sound;
    }

    QAudioDevice m_device;
    QHash<QString, QSoundEffect *> m_cache;
    QPointer<QSoundEffect> m_lastVoice;
    bool m_running = false;
};

} // namespace

extern "C" AudioCueBackend *ombrix_create_sound_effect_engine()
{
    return new SoundEffectBackend;
}

static_assert(std::is_same_v<decltype(&ombrix_create_sound_effect_engine), CreateSoundEffectEngine>);
