#include "core/market/kline_stream_table.h"

#include "core/market/web_socket_stream_service.h"

namespace {

bool sameTextData(const QString &held, const QString &text)
{
    return held.constData() == text.constData() && held.size() == text.size();
}

} // namespace

KlineStreamTable::Stream &KlineStreamTable::resolve(const QString &symbol, const QString &interval)
{
    Recent &recent = m_recent[(reinterpret_cast<quintptr>(symbol.constData()) >> 4) % kRecentStreams];
    if (recent.stream && sameTextData(recent.symbol, symbol) && sameTextData(recent.interval, interval))
        return *recent.stream;
    const QString canonical = WebSocketStreamService::canonicalInterval(interval);
    Spelling &streams = m_spellings[symbol];
    Stream *found = nullptr;
    for (const auto &[known, stream] : streams)
        if (known == canonical)
            found = stream;
    if (!found) {
        found = &stream(WebSocketStreamService::buildKlineStream(symbol, canonical));
        streams.append({canonical, found});
    }
    recent = {symbol, interval, found};
    return *found;
}

KlineStreamTable::Stream &KlineStreamTable::stream(const QString &key)
{
    Stream &entry = m_streams[key];
    if (entry.key.isEmpty())
        entry.key = key;
    return entry;
}

KlineStreamTable::Stream *KlineStreamTable::find(const QString &key)
{
    const auto found = m_streams.find(key);
    return found == m_streams.end() ? nullptr : &found->second;
}

const KlineStreamTable::Stream *KlineStreamTable::find(const QString &key) const
{
    const auto found = m_streams.find(key);
    return found == m_streams.end() ? nullptr : &found->second;
}

void KlineStreamTable::buffer(Stream &stream, const KlinePayload &payload)
{
    if (!stream.pending)
        m_pending.append(&stream);
    stream.pending = payload;
}

QList<KlinePayload> KlineStreamTable::takePending()
{
    QList<KlinePayload> payloads;
    payloads.reserve(m_pending.size());
    for (Stream *stream : std::as_const(m_pending)) {
        payloads.append(std::move(*stream->pending));
        stream->pending.reset();
    }
    m_pending.clear();
    return payloads;
}

void KlineStreamTable::dropPending()
{
    for (Stream *stream : std::as_const(m_pending))
        stream->pending.reset();
    m_pending.clear();
}

void KlineStreamTable::clear()
{
    m_recent = {};
    m_pending.clear();
    m_spellings.clear();
    m_streams.clear();
}
