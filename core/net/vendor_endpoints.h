#pragma once

#include <QString>

// Addresses of the vendor service's REST calls: the API base address followed
// by the call's path. The base address is a setting (the configuration file
// may set it; tests point it at a local server).
class VendorEndpoints {
public:
    VendorEndpoints() = delete;

    static inline const QString defaultApiBaseUrl = QStringLiteral("https://api.ombrix.app/api");

    // The vendor's website; its sign-up and password-reset pages open in the browser.
    static inline const QString websiteUrl = QStringLiteral("https://ombrix.app");
    static inline const QString registerPagePath = QStringLiteral("/auth/register");
    static inline const QString forgotPasswordPagePath = QStringLiteral("/auth/forgot-password");

    static inline const QString exchangeInfoPath = QStringLiteral("/exchangeInfo");
    static inline const QString updaterPath = QStringLiteral("/updater");
    static inline const QString feedbackPath = QStringLiteral("/user/feedback");

    // The base address in use, without a trailing slash.
    static QString apiBaseUrl();

    // Replaces the base address; an empty text restores the default. Refuses
    // (returns false) an address the endpoint policy does not accept: the
    // calls carry the session token, so plain http is allowed on loopback only.
    static bool setApiBaseUrl(const QString &url);

    // Symbol catalog (GET, query "platform").
    static QString exchangeInfoUrl();
    // Update metadata (GET, queries "platform" and "t").
    static QString updaterUrl();
    // Feedback (POST, JSON body, session token headers).
    static QString feedbackUrl();
};
