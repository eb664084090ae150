#pragma once

#include <QByteArray>
#include <QString>

// A captured payload: tests/data/exchanges/<exchange>/<name>, where name is
// "rest_<endpoint>.json" or "ws_<channel>.json". Fails the test when missing.
QByteArray exchangePayload(const QString &exchange, const QString &name);
