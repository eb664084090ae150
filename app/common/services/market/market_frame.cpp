#include "common/services/market/market_frame.h"

#include "common/services/market/market_frame_document.h"
#include "common/utils/gzip_codec.h"

#include <QJsonDocument>

#include <vector>

namespace {

// Parsers keep their buffers between frames; a few per thread are enough
// because frames are decoded one after another.
constexpr size_t kPooledDocuments = 4;

std::vector<std::unique_ptr<MarketFrameDocument>> &pool()
{
    thread_local std::vector<std::unique_ptr<MarketFrameDocument>> documents;
    return documents;
}

std::unique_ptr<MarketFrameDocument> takeDocument()
{
    auto &documents = pool();
    if (documents.empty())
        return std::make_unique<MarketFrameDocument>();
    auto document = std::move(documents.back());
    documents.pop_back();
    return document;
}

QByteArray bytesOfList(const QVariantList &values)
{
    QByteArray bytes;
    bytes.reserve(values.size());
    for (const QVariant &value : values) {
        bool ok = false;
        const int byte = value.toInt(&ok);
        if (!ok || byte < 0 || byte > 255)
            return {};
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

} // namespace

bool MarketFrameDocument::parse(const char *data, size_t size)
{
    return m_parser.parse(data, size).get(m_root) == simdjson::SUCCESS;
}

void MarketFrame::Recycler::operator()(MarketFrameDocument *document) const
{
    auto &documents = pool();
    if (documents.size() < kPooledDocuments)
        documents.emplace_back(document);
    else
        delete document;
}

MarketFrame::MarketFrame() = default;
MarketFrame::~MarketFrame() = default;
MarketFrame::MarketFrame(MarketFrame &&other) noexcept = default;
MarketFrame &MarketFrame::operator=(MarketFrame &&other) noexcept = default;

bool MarketFrame::isValid() const
{
    return m_document != nullptr;
}

MarketFrame MarketFrame::fromText(QByteArrayView json)
{
    MarketFrame frame;
    auto document = takeDocument();
    if (document->parse(json.data(), static_cast<size_t>(json.size())))
        frame.m_document.reset(document.release());
    else
        Recycler()(document.release());
    return frame;
}

MarketFrame MarketFrame::fromBytes(QByteArrayView bytes)
{
    if (const auto inflated = GzipCodec::decompress(bytes.toByteArray())) {
        MarketFrame frame = fromText(*inflated);
        if (frame.isValid())
            return frame;
    }
    return fromText(bytes);
}

MarketFrame MarketFrame::decode(const QVariant &raw)
{
    switch (raw.typeId()) {
    case QMetaType::QString:
        return fromText(raw.toString().toUtf8());
    case QMetaType::QByteArray:
        return fromBytes(raw.toByteArray());
    case QMetaType::QVariantList: {
        const QVariantList values = raw.toList();
        const QByteArray bytes = bytesOfList(values);
        if (!values.isEmpty() && !bytes.isEmpty())
            return fromBytes(bytes);
        break;
    }
    default:
        break;
    }
    // Already decoded (a map, a list of values, a JSON value): parsed from
    // its JSON form, so that every parser reads one representation.
    const QJsonDocument document = QJsonDocument::fromVariant(raw);
    if (document.isNull())
        return {};
    return fromText(document.toJson(QJsonDocument::Compact));
}
