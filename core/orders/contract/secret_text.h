#pragma once

#include <QDebug>
#include <QString>

// A credential (API secret, passphrase, key) that never prints in clear: its
// debug and text forms are "<redacted>". Code that must send it asks for
// reveal() explicitly.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(QString value) : m_value(std::move(value)) {}

    const QString &reveal() const { return m_value; }
    bool isEmpty() const { return m_value.isEmpty(); }
    QString toString() const { return redacted(); }

    static QString redacted() { return QStringLiteral("<redacted>"); }

    friend bool operator==(const SecretText &a, const SecretText &b) { return a.m_value == b.m_value; }

private:
    QString m_value;
};

inline QDebug operator<<(QDebug debug, const SecretText &)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << SecretText::redacted();
    return debug;
}
