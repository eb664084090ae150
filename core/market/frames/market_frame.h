#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QVariant>

#include <memory>

class MarketFrameDocument;

// One market-socket frame decoded once, to be offered to the ticker, candle,
// trade and depth parsers in turn. A frame that is no JSON is invalid and
// every parser yields nothing for it. Move-only; the decoded document is
// valid for the frame's lifetime.
class MarketFrame {
public:
    MarketFrame();
    ~MarketFrame();
    MarketFrame(MarketFrame &&other) noexcept;
    MarketFrame &operator=(MarketFrame &&other) noexcept;

    // A socket frame as the socket clients hand it on: text (QString) is
    // JSON; bytes (QByteArray, or a list of byte values) are gunzipped first
    // when compressed, falling back to the bytes themselves as UTF-8 JSON; an
    // already decoded map or list is used as it is.
    static MarketFrame decode(const QVariant &raw);
    // UTF-8 JSON text.
    static MarketFrame fromText(QByteArrayView json);
    // JSON text as the socket hands it on (UTF-16).
    static MarketFrame fromUtf16(QStringView json);
    // A byte frame: gzip-compressed JSON, else plain UTF-8 JSON.
    static MarketFrame fromBytes(QByteArrayView bytes);

    bool isValid() const;
    // The decoded document; null for an invalid frame.
    const MarketFrameDocument *document() const { return m_document.get(); }

private:
    // `padded`: SIMDJSON_PADDING readable bytes follow the text.
    static MarketFrame fromText(QByteArrayView json, bool padded);

    struct Recycler {
        void operator()(MarketFrameDocument *document) const;
    };
    std::unique_ptr<MarketFrameDocument, Recycler> m_document;
};
