#include "core/shell/deep_link.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrlQuery>

namespace {

const QStringList kArgumentPrefixes = {QStringLiteral("--extension-id="), QStringLiteral("--market-extension-id="),
                                       QStringLiteral("--extend-id="), QStringLiteral("--pid=")};
const QStringList kQueryKeys = {QStringLiteral("extensionId"), QStringLiteral("extendId"), QStringLiteral("id"),
                                QStringLiteral("pid")};
const QStringList kPathMarkers = {QStringLiteral("extension"), QStringLiteral("extensions"), QStringLiteral("extend")};

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a "%" not followed by two hex digits, or escapes
// that are not valid UTF-8, are an error.
QString percentDecode(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            throw DeepLinkDecodeError(text);
        const int high = hexValue(QChar(utf8[i + 1]));
        const int low = hexValue(QChar(utf8[i + 2]));
        if (high < 0 || low < 0)
            throw DeepLinkDecodeError(text);
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw DeepLinkDecodeError(text);
    return decoded;
}

// The host as written in the link. QUrl rewrites numeric hosts as IPv4
// addresses ("42" becomes "0.0.0.42"), which would change the id.
QString rawHost(const QString &link)
{
    const qsizetype start = link.indexOf(QStringLiteral("://"));
    if (start < 0)
        return {};
    QString authority = link.mid(start + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0 && !authority.startsWith(u'['))
        authority.truncate(colon);
    return percentDecode(authority).toLower();
}

std::optional<QString> resolveFromUri(const QUrl &uri, const QString &host);

} // namespace

namespace DeepLink {

std::optional<QString> normalizeDeepLinkId(const QString &text)
{
    const QString decoded = percentDecode(text).trimmed();
    if (decoded.isEmpty())
        return std::nullopt;
    return decoded;
}

bool isSupportedDeepLinkScheme(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    return scheme.isEmpty() || scheme == u"ombrix" || scheme == u"http" || scheme == u"https";
}

std::optional<QString> pickQueryValue(const QUrl &uri)
{
    const QUrlQuery query(uri);
    for (const QString &key : kQueryKeys) {
        const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
        if (auto id = normalizeDeepLinkId(value))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> resolveMarketExtensionIdFromUri(const QUrl &uri)
{
    return resolveFromUri(uri, rawHost(uri.toString()));
}
} // namespace DeepLink

namespace {
std::optional<QString> resolveFromUri(const QUrl &uri, const QString &host)
{
    using namespace DeepLink;
    if (auto id = pickQueryValue(uri))
        return id;

    QStringList segments;
    if (!host.isEmpty())
        segments.append(host);
    const QStringList pathSegments = uri.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    segments.append(pathSegments);

    QStringList cleaned;
    for (const QString &segment : segments) {
        const QString decoded = percentDecode(segment).trimmed();
        if (!decoded.isEmpty())
            cleaned.append(decoded);
    }
    if (cleaned.isEmpty())
        return std::nullopt;

    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        if (kPathMarkers.contains(cleaned[i].toLower())) {
            if (i + 1 < cleaned.size())
                return normalizeDeepLinkId(cleaned[i + 1]);
            break;
        }
    }
    if (uri.scheme().toLower() == u"ombrix" && cleaned.size() == 1)
        return normalizeDeepLinkId(cleaned.first());
    return std::nullopt;
}
} // namespace

namespace DeepLink {

std::optional<QString> resolveMarketExtensionIdFromText(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QString &prefix : kArgumentPrefixes) {
        if (trimmed.startsWith(prefix))
            return normalizeDeepLinkId(trimmed.mid(prefix.size()));
    }
    const qsizetype schemeAt = trimmed.indexOf(QStringLiteral("ombrix://"));
    if (schemeAt > 0)
        trimmed = trimmed.mid(schemeAt);
    const QUrl uri(trimmed, QUrl::StrictMode);
    if (!uri.isValid()) {
        // QUrl refuses a malformed escape ("%zz") as it refuses anything
        // else: name that case, as the argument forms do.
        percentDecode(trimmed);
        return std::nullopt;
    }
    if (!isSupportedDeepLinkScheme(uri))
        return std::nullopt;
    return resolveFromUri(uri, rawHost(trimmed));
}

} // namespace DeepLink
