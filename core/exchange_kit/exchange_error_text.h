#pragma once

#include <QString>

// A venue's refusal as a trader reads it: "<platform> error: <code> <text>"
// in the UI's language, the code and text as the exchange sent them.
QString exchangeErrorText(const QString &platform, const QString &code, const QString &message);
