#include "core/net/web_socket_frame_json.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace {

QVariant decodeJsonOr(const QByteArray &bytes, const QVariant &fallback)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return fallback;
    return document.toVariant();
}

} // namespace

QVariant WebSocketFrameJson::decode(const WsEvent &frame)
{
    if (frame.kind == WsEvent::Kind::text)
        return decodeJsonOr(frame.text.toUtf8(), frame.text);
    if (frame.kind == WsEvent::Kind::binary) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(frame.data);
        if (decoder.hasError())
            return frame.data;
        return decodeJsonOr(text.toUtf8(), frame.data);
    }
    return frame.text;
}

QVariant WebSocketFrameJson::decode(const QVariant &frame)
{
    if (frame.typeId() == QMetaType::QString)
        return decode(WsEvent{WsEvent::Kind::text, frame.toString(), {}});
    if (frame.typeId() == QMetaType::QByteArray)
        return decode(WsEvent{WsEvent::Kind::binary, {}, frame.toByteArray()});
    return frame;
}
