#include "tests/support/exchange_payloads.h"

#include <QFile>

#include <gtest/gtest.h>

QByteArray exchangePayload(const QString &exchange, const QString &name)
{
    const QString path = QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/%1/%2").arg(exchange, name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing exchange payload " << path.toStdString();
        return {};
    }
    return file.readAll();
}
