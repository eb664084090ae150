#pragma once

#include <QString>

// The vendor sign-in token, read by requests that act for the signed-in
// user. The sign-in service registers itself under this type; without a
// registration nobody is signed in.
class SessionTokenSource {
public:
    virtual ~SessionTokenSource() = default;
    // The current session token; empty when signed out.
    virtual QString sessionToken() const = 0;
};
