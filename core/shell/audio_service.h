#pragma once

#include "core/shell/sound_cue.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

enum class AudioCue { loginSuccess, openPosition, error, closePosition, info };

// Plays preloaded short sounds. Implementations never let a playback problem
// escape except from `init`, whose failure means "no sound engine".
class AudioCueBackend {
public:
    virtual ~AudioCueBackend() = default;
    // Starts the engine and preloads the assets; a sound that fails to load is
    // skipped. Throws when the engine cannot start.
    virtual QCoro::Task<> init(QStringList assets) = 0;
    virtual QCoro::Task<> playAsset(QString asset, double volume) = 0;
    virtual void dispose() = 0;
};

// The default backend: Qt Multimedia's sound effects on the default output,
// none when the machine has no sound device.
std::unique_ptr<AudioCueBackend> createAudioCueBackend();

// The application's sound cues. A cue repeated within 350 ms is dropped (per
// cue); no failure of the sound engine ever reaches a caller. Registered
// services also serve as the process's SoundCue player.
class AudioService : public Service, public Locatable<AudioService> {
public:
    explicit AudioService(std::unique_ptr<AudioCueBackend> backend = createAudioCueBackend());
    ~AudioService() override;

    static constexpr qint64 repeatWindowMs = 350;

    // Playback is wanted; nothing in the application turns it off yet.
    Rx<bool> enabled{true};
    bool engineReady() const { return m_engineReady; }

    static const QMap<AudioCue, QString> &cueAssets();

    QCoro::Task<AudioService *> init();
    void onClose() override;

    QCoro::Task<> playCue(AudioCue cue);
    QCoro::Task<> playAsset(QString asset);
    void playLoginSuccess();
    void playOpenPosition();
    void playClosePosition();
    void playError();

    // "assets/<path>", unless the path already starts with "assets/".
    static QString normalizeAssetKey(const QString &asset);

private:
    std::unique_ptr<AudioCueBackend> m_backend;
    std::shared_ptr<SoundCue> m_player;
    std::shared_ptr<SoundCue> m_previousPlayer;
    QHash<AudioCue, qint64> m_lastPlayedAt;
    bool m_engineReady = true;
    bool m_closed = false;
};
