#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

// Thrown when a link holds a malformed percent escape.
class DeepLinkDecodeError : public std::runtime_error {
public:
    explicit DeepLinkDecodeError(const QString &text)
        : std::runtime_error("Illegal percent encoding in URI: " + text.toStdString())
    {
    }
};

// Resolution of extension ids from deep links ("ombrix://extension/42",
// "https://…/extend/42?…", "--extension-id=42", …).
namespace DeepLink {

// The extension id a text names, or none. Throws DeepLinkDecodeError for a
// malformed percent escape in the part that names the id.
std::optional<QString> resolveMarketExtensionIdFromText(const QString &text);
std::optional<QString> resolveMarketExtensionIdFromUri(const QUrl &uri);
std::optional<QString> pickQueryValue(const QUrl &uri);
bool isSupportedDeepLinkScheme(const QUrl &uri);
// Percent-decodes and trims; an empty result is none.
std::optional<QString> normalizeDeepLinkId(const QString &text);

} // namespace DeepLink
