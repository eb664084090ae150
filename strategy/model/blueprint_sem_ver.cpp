#include "strategy/model/blueprint_sem_ver.h"

#include "strategy/model/blueprint_json.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

const QRegularExpression &pattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$)"));
    return re;
}

struct ParsedVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    QString preRelease;
    QString build;
};

std::optional<ParsedVersion> parse(const QString &text)
{
    const QRegularExpressionMatch match = pattern().match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ParsedVersion version;
    bool okMajor = false;
    bool okMinor = false;
    bool okPatch = false;
    version.major = match.captured(1).toLongLong(&okMajor);
    version.minor = match.captured(2).toLongLong(&okMinor);
    version.patch = match.captured(3).toLongLong(&okPatch);
    if (!okMajor || !okMinor || !okPatch)
        return std::nullopt;
    version.preRelease = match.captured(4);
    version.build = match.captured(5);
    return version;
}

ParsedVersion parseOrFallback(const QString &text)
{
    return parse(text).value_or(ParsedVersion{0, 1, 0, {}, {}});
}

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int comparePreRelease(const QString &a, const QString &b)
{
    if (a == b)
        return 0;
    if (a.isEmpty())
        return 1;
    if (b.isEmpty())
        return -1;
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        if (i >= left.size())
            return -1;
        if (i >= right.size())
            return 1;
        bool leftNumeric = false;
        bool rightNumeric = false;
        const qint64 leftNumber = left[i].toLongLong(&leftNumeric);
        const qint64 rightNumber = right[i].toLongLong(&rightNumeric);
        int result = 0;
        if (leftNumeric && rightNumeric)
            result = sign(leftNumber, rightNumber);
        else if (leftNumeric)
            result = -1;
        else if (rightNumeric)
            result = 1;
        else
            result = left[i].compare(right[i]) < 0 ? -1 : (left[i] == right[i] ? 0 : 1);
        if (result != 0)
            return result;
    }
    return 0;
}

} // namespace

QString BlueprintSemVer::normalize(const QCborValue &value)
{
    return normalize(BlueprintJson::text(value));
}

QString BlueprintSemVer::normalize(const QString &text)
{
    const std::optional<ParsedVersion> version = parse(text);
    if (!version)
        return QLatin1String(fallback);
    QString result = QStringLiteral("%1.%2.%3").arg(version->major).arg(version->minor).arg(version->patch);
    if (!version->preRelease.isEmpty())
        result += u'-' + version->preRelease;
    if (!version->build.isEmpty())
        result += u'+' + version->build;
    return result;
}

bool BlueprintSemVer::isValid(const QString &text)
{
    return pattern().match(text.trimmed()).hasMatch();
}

int BlueprintSemVer::compare(const QString &a, const QString &b)
{
    const ParsedVersion left = parseOrFallback(a);
    const ParsedVersion right = parseOrFallback(b);
    if (const int result = sign(left.major, right.major))
        return result;
    if (const int result = sign(left.minor, right.minor))
        return result;
    if (const int result = sign(left.patch, right.patch))
        return result;
    return comparePreRelease(left.preRelease, right.preRelease);
}
