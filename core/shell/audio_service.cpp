#include "core/shell/audio_service.h"

#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

namespace {

// Hands the SoundCue calls of the UI kit and the order service to the service.
class AudioServicePlayer final : public SoundCue {
public:
    explicit AudioServicePlayer(AudioService &service) : m_service(service) {}
    void playError() override { m_service.playError(); }
    void playOpenPosition() override { m_service.playOpenPosition(); }
    void playClosePosition() override { m_service.playClosePosition(); }

private:
    AudioService &m_service;
};

} // namespace

AudioService::AudioService(std::unique_ptr<AudioCueBackend> backend) : m_backend(std::move(backend))
{
    m_player = std::make_shared<AudioServicePlayer>(*this);
    m_previousPlayer = SoundCue::install(m_player);
}

AudioService::~AudioService()
{
    onClose();
}

const QMap<AudioCue, QString> &AudioService::cueAssets()
{
    static const QMap<AudioCue, QString> assets = {
        {AudioCue::loginSuccess, QStringLiteral("sounds/login.wav")},
        {AudioCue::openPosition, QStringLiteral("sounds/open.wav")},
        {AudioCue::error, QStringLiteral("sounds/error.wav")},
        {AudioCue::closePosition, QStringLiteral("sounds/closing_positions.wav")},
        {AudioCue::info, QStringLiteral("sounds/info.wav")},
    };
    return assets;
}

QString AudioService::normalizeAssetKey(const QString &asset)
{
    const QString prefix = QStringLiteral("assets/");
    return asset.startsWith(prefix) ? asset : prefix + asset;
}

QCoro::Task<AudioService *> AudioService::init()
{
    const QStringList assets = cueAssets().values(); // in the order of the cues
    QString failure;
    try {
        co_await m_backend->init(assets);
        m_engineReady = true;
        co_return this;
    } catch (const AppError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // No sound is no fault of the trader's: one line for whoever reads the log, no alert.
    m_engineReady = false;
    debugPrint(QStringLiteral("[audio] sound cues off: %1").arg(failure));
    co_return this;
}

void AudioService::initAfterFirstFrame()
{
    m_engineReady = false;
    m_initOnReady = true;
}

void AudioService::onReady()
{
    if (!m_initOnReady || m_closed)
        return;
    m_initOnReady = false;
    runDetached(init());
}

void AudioService::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (SoundCue::current() == m_player.get())
        SoundCue::install(m_previousPlayer);
    m_backend->dispose();
}

QCoro::Task<> AudioService::playCue(AudioCue cue)
{
    const QString asset = cueAssets().value(cue);
    if (asset.isEmpty())
        co_return;
    const qint64 now = Clock::current().nowMs();
    const auto last = m_lastPlayedAt.constFind(cue);
    if (last != m_lastPlayedAt.constEnd() && now - *last < repeatWindowMs)
        co_return;
    m_lastPlayedAt.insert(cue, now);
    co_await playAsset(asset);
}

QCoro::Task<> AudioService::playAsset(QString asset)
{
    if (!enabled() || !m_engineReady || m_closed)
        co_return;
    try {
        co_await m_backend->playAsset(asset, 1.0);
    } catch (...) {
        // A cue that cannot sound stays silent this time.
    }
}

void AudioService::playLoginSuccess()
{
    ignoreFailure(playCue(AudioCue::loginSuccess));
}

void AudioService::playOpenPosition()
{
    ignoreFailure(playCue(AudioCue::openPosition));
}

void AudioService::playClosePosition()
{
    ignoreFailure(playCue(AudioCue::closePosition));
}

void AudioService::playError()
{
    ignoreFailure(playCue(AudioCue::error));
}
