#include "chart/src/renderer/chart_icon_registry.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kFamily = QStringLiteral("Material Icons");
const QString kFontFile = QStringLiteral("MaterialIcons-Regular.ttf");

struct IconEntry {
    const char *name;
    char32_t codepoint;
};

// Code points as the Material Icons font publishes them.
constexpr IconEntry kIcons[] = {
    {"close_sharp", 0xe5cd},
    {"add_sharp", 0xe145},
    {"flag_sharp", 0xe153},
    {"arrow_drop_down_sharp", 0xe5c5},
    {"arrow_drop_up_sharp", 0xe5c7},
    {"arrow_left_sharp", 0xe5de},
    {"arrow_right_sharp", 0xe5df},
    {"circle_sharp", 0xef4a},
    {"square_sharp", 0xeb36},
    {"favorite_sharp", 0xe87d},
    {"grade_sharp", 0xe885},
    {"thumb_up_off_alt_sharp", 0xe9f3},
    {"alarm_sharp", 0xe855},
    {"south_sharp", 0xf1e3},
    {"north_sharp", 0xf1e0},
    {"notifications_active_sharp", 0xe7f7},
    {"sentiment_very_satisfied_sharp", 0xe815},
    {"workspace_premium_sharp", 0xe7af},
    {"sentiment_dissatisfied_sharp", 0xe811},
    {"chat_bubble_sharp", 0xe0ca},
    {"place_sharp", 0xe55f},
    {"upload_sharp", 0xf09b},
    {"upgrade_sharp", 0xf0fb},
    {"straight_sharp", 0xeb95},
    {"download_sharp", 0xf090},
    {"vertical_align_bottom_sharp", 0xe258},
    {"vertical_align_top_sharp", 0xe25a},
    {"label_sharp", 0xe892},
};

const QHash<QString, QString> &glyphTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        for (const IconEntry &entry : kIcons)
            result.insert(QString::fromLatin1(entry.name), QString::fromUcs4(&entry.codepoint, 1));
        return result;
    }();
    return table;
}

QString loadFamily()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kFamily;
    if (QFontDatabase::families().contains(kFamily))
        return kFamily;
    QStringList candidates = QStandardPaths::locateAll(QStandardPaths::FontsLocation, kFontFile);
    candidates << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/") + kFontFile;
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            return families.first();
    }
    return kFamily;
}

} // namespace

std::optional<QString> ChartIconRegistry::glyph(const QString &name)
{
    const auto it = glyphTable().constFind(name.trimmed());
    if (it == glyphTable().constEnd())
        return std::nullopt;
    return *it;
}

QString ChartIconRegistry::fontFamily()
{
    static const QString family = loadFamily();
    return family;
}

const QStringList &ChartIconRegistry::names()
{
    static const QStringList list = [] {
        QStringList result;
        for (const IconEntry &entry : kIcons)
            result << QString::fromLatin1(entry.name);
        return result;
    }();
    return list;
}
