#pragma once

#include "core/shell/audio_cue_backend.h"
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
    // Starts the engine after the next drawn frame instead (the start-up's
    // way): nothing of the sound system loads before the first frame, and a
    // cue asked for before then stays silent.
    void initAfterFirstFrame();
    void onReady() override;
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
    bool m_initOnReady = false;
    bool m_closed = false;
};
