#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>
#include <type_traits>

// One reply of HttpService. statusCode 0 means the network failed on every try.
template <class T>
struct HttpServiceResponse {
    std::optional<T> data; // the reply decoded as T, when it is one
    int statusCode = 0;
    QMap<QString, QString> headers; // one entry per name, several values joined by ","
    QString body;                   // the raw reply text, "" when none
};

namespace http_detail {

// The decoded body: its JSON value, or the raw text when it is not JSON;
// an empty body gives none.
std::optional<QJsonValue> decodeOrRaw(const QString &body);

// data of a response: the decoded value when it is a T, the raw text when T is text.
template <class T>
std::optional<T> castData(const QString &body)
{
    const std::optional<QJsonValue> decoded = decodeOrRaw(body);
    if constexpr (std::is_same_v<T, QJsonValue>) {
        return decoded;
    } else if constexpr (std::is_same_v<T, QJsonObject>) {
        if (decoded && decoded->isObject())
            return decoded->toObject();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QJsonArray>) {
        if (decoded && decoded->isArray())
            return decoded->toArray();
        return std::nullopt;
    } else {
        static_assert(std::is_same_v<T, QString>, "HttpServiceResponse holds JSON values or text");
        if (decoded && decoded->isString())
            return decoded->toString();
        return body;
    }
}

} // namespace http_detail
