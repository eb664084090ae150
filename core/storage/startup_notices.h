#pragma once

#include "core/i18n/translation.h"

#include <QList>
#include <QString>

#include <functional>

// What the user must learn about this start-up before working: the data
// lives in the temporary folder, a broken config.toml was reset, the
// database opened read-only. Services add notices while they start; the main
// window shows them, in the current language, once it is up. The list lives
// here, with the settings and the database that add notices, because the host
// may add one (the data folder) before any start-up step could install a sink.
namespace StartupNotices {

struct Notice {
    QString key;
    TranslationParams params;
};

void add(const QString &key, const TranslationParams &params = {});
// The notices added so far; the list is then empty.
QList<Notice> take();
// The notice's text in the current language.
QString text(const Notice &notice);
// Runs `work` and returns the notices it added on this thread instead of
// adding them: work done ahead of its turn adds them in its turn.
QList<Notice> heldWhile(const std::function<void()> &work);

} // namespace StartupNotices
