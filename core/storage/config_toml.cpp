#include "core/storage/config_toml.h"

#include "core/exchange_kit/row_readers.h"
#include "framework/app_error.h"

#include <toml++/toml.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace ConfigToml {

namespace {

QVariant toVariant(const toml::node &node);

QVariantMap toMap(const toml::table &table)
{
    QVariantMap map;
    for (const auto &[key, node] : table)
        map.insert(QString::fromStdString(std::string(key.str())), toVariant(node));
    return map;
}

QVariant toVariant(const toml::node &node)
{
    if (const auto *table = node.as_table())
        return toMap(*table);
    if (const auto *array = node.as_array()) {
        QVariantList list;
        for (const auto &item : *array)
            list << toVariant(item);
        return list;
    }
    if (const auto *text = node.as_string())
        return QString::fromStdString(text->get());
    if (const auto *integer = node.as_integer())
        return QVariant::fromValue<qint64>(integer->get());
    if (const auto *number = node.as_floating_point())
        return number->get();
    if (const auto *flag = node.as_boolean())
        return flag->get();
    // Dates and times have no use here; their text form keeps them visible.
    std::ostringstream out;
    node.visit([&out](const auto &value) { out << value; });
    return QString::fromStdString(out.str());
}

std::string quoted(const QString &text)
{
    std::ostringstream out;
    out << toml::value<std::string>(text.toStdString());
    return out.str();
}

std::string formatValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return std::to_string(value.toLongLong());
    default:
        return quoted(value.toString());
    }
}

bool isHex(const QString &text)
{
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

QVariantMap parse(const QString &text)
{
    try {
        const std::string source = text.toStdString();
        return toMap(toml::parse(source));
    } catch (const toml::parse_error &error) {
        const auto &begin = error.source().begin;
        throw AppError(QStringLiteral("Invalid TOML at line %1, column %2: %3")
                           .arg(begin.line)
                           .arg(begin.column)
                           .arg(QString::fromUtf8(error.description().data(),
                                                  static_cast<qsizetype>(error.description().size()))));
    }
}

QByteArray write(const QList<Table> &tables)
{
    std::string out;
    bool firstTable = true;
    for (const Table &table : tables) {
        if (!firstTable)
            out += '\n';
        firstTable = false;
        out += '[' + table.name.toStdString() + "]\n";
        for (const auto &[key, value] : table.entries)
            out += key.toStdString() + " = " + formatValue(value) + '\n';
    }
    return QByteArray::fromStdString(out);
}

// No setting's text needs more characters (addresses, ids, names); a longer
// one is refused before anything parses or logs it.
constexpr qsizetype kMaxTextLength = 4096;

QVariantMap asMap(const QVariant &value)
{
    QVariantMap map = RowReaders::map(value);
    map.removeIf([](const QVariantMap::iterator &entry) {
        return entry.value().typeId() == QMetaType::QString && entry.value().toString().size() > kMaxTextLength;
    });
    return map;
}

bool parseBool(const QVariant &value, bool fallback)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return fallback;
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return fallback;
}

qint64 parseInt(const QVariant &value, qint64 fallback)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // Truncated towards zero; a value that no integer can hold falls back.
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return fallback;
        return static_cast<qint64>(std::trunc(number));
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : fallback;
    }
    default:
        return fallback;
    }
}

quint32 parseColor(const QVariant &value, quint32 fallback)
{
    if (!value.isValid() || value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return fallback;
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return fallback;
    if (text.startsWith(u'#'))
        text.remove(0, 1);
    else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    if (text.size() == 6)
        text.prepend(QStringLiteral("FF"));
    if (text.size() != 8 || !isHex(text))
        return fallback;
    return text.toUInt(nullptr, 16);
}

QString colorToHex(quint32 argb)
{
    return u'#' + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace ConfigToml
