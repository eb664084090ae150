#pragma once

#include <QCborValue>
#include <QString>

// Semantic versions as every reader of a blueprint version sees them:
// "v1.2.3-rc.1+b7" style texts, normalised to "1.2.3-rc.1+b7", with
// "0.1.0" standing in for anything that is not a version.
class BlueprintSemVer {
public:
    static constexpr const char *fallback = "0.1.0";

    // The normal form of a value's trimmed text form: leading zeros and the
    // "v" dropped; "0.1.0" when it is no version (or a component does not
    // fit in 64 bits).
    static QString normalize(const QCborValue &value);
    static QString normalize(const QString &text);

    // The trimmed text matches the version pattern.
    static bool isValid(const QString &text);

    // -1, 0 or 1 by precedence: numbers, then pre-release (a release ranks
    // above its pre-releases); the build part never counts.
    static int compare(const QString &a, const QString &b);

    static bool isNewerThan(const QString &a, const QString &b) { return compare(a, b) > 0; }
};
