#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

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
// none when the machine has no sound device. The engine lives in a module of
// its own, loaded when the backend starts: Qt Multimedia and the sound
// system's libraries behind it are not mapped before then. Without a path the
// module is `defaultSoundModulePath()`; a module that cannot be loaded makes
// `init` throw.
std::unique_ptr<AudioCueBackend> createAudioCueBackend(const QString &modulePath = {});

// Where the engine's module is looked for: beside the binary holding the
// loader (the application library in the terminal's folder), else in the
// folder the build wrote it to.
QString defaultSoundModulePath();

// What the module exports: a new engine whose sounds are given by their
// resource addresses ("qrc:/common/resources/assets/sounds/open.wav").
extern "C" {
using CreateSoundEffectEngine = AudioCueBackend *(*)();
}
inline constexpr char kCreateSoundEffectEngineSymbol[] = "ombrix_create_sound_effect_engine";
