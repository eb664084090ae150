#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QString>

// Where no keychain could keep the key that seals the API keys and the
// sign-in, the key lives in a private file: the trader learns it once, and
// where the file is, from a message-centre record (it informs without
// stopping the work), whether the file is drawn at this start or was at an
// earlier one. config.toml remembers that the trader was told.
class CredentialKeyNotice : public Service, public Locatable<CredentialKeyNotice> {
public:
    CredentialKeyNotice();

private:
    void tellOnce(const QString &keyFile);

    Subscription m_keyFile;
};
