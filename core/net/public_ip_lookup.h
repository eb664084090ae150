#pragma once

#include <QCoroTask>
#include <QString>

// The machine's public address, for the exchanges' API-key whitelists, as a
// public IP-echo service states it. The service's address is a setting
// (config.toml [vendor] public_ip_url); only https is accepted, or http on
// loopback (tests).
class PublicIpLookup {
public:
    PublicIpLookup() = delete;

    static inline const QString defaultUrl = QStringLiteral("https://api.ipify.org");

    static QString url();
    // An empty text restores the default; an address the policy refuses
    // changes nothing and gives false.
    static bool setUrl(const QString &url);

    // One GET with "format" = "json": the text of the reply's "ip" field when
    // the reply is a JSON object, else (also on any failure) the empty text.
    static QCoro::Task<QString> fetch();
};
