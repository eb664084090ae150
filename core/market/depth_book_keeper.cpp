#include "core/market/depth_book_keeper.h"

#include <zlib.h>

#include <utility>

namespace {

using Step = DepthBookKeeper::Step;
using Verdict = DepthBookKeeper::Verdict;

constexpr int kChecksumLevels = 25;

template <typename Side>
void applyTexts(Side &side, const QList<DepthLevel> &levels, const QList<QString> &texts)
{
    for (qsizetype i = 0; i < levels.size() && i < texts.size(); ++i) {
        if (levels[i].qty > 0)
            side[levels[i].price] = texts[i];
        else
            side.erase(levels[i].price);
    }
}

template <typename Side>
QList<QString> topTexts(const Side &side)
{
    QList<QString> texts;
    for (auto it = side.begin(); it != side.end() && texts.size() < kChecksumLevels; ++it)
        texts.append(it->second);
    return texts;
}

// The numberings whose frames carry a checksum of the book's top levels.
bool keepsLevels(DepthSequencing sequencing)
{
    return sequencing == DepthSequencing::growingIdsWithChecksum || sequencing == DepthSequencing::previousIdLinks;
}

Verdict gap(const QString &reason)
{
    return {Step::gap, reason};
}

} // namespace

qint32 DepthBookKeeper::topLevelsChecksum(const QList<QString> &bids, const QList<QString> &asks)
{
    QByteArray text;
    for (int i = 0; i < kChecksumLevels; ++i) {
        for (const QList<QString> *side : {&bids, &asks}) {
            if (i >= side->size())
                continue;
            if (!text.isEmpty())
                text.append(':');
            text.append(side->at(i).toLatin1());
        }
    }
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(text.constData()), static_cast<uInt>(text.size()));
    return static_cast<qint32>(static_cast<quint32>(crc));
}

bool DepthBookKeeper::checksumHolds(Book &book, const DepthPayload &payload)
{
    if (payload.snapshot) {
        book.bids.clear();
        book.asks.clear();
    }
    applyTexts(book.bids, payload.bids, payload.bidTexts);
    applyTexts(book.asks, payload.asks, payload.askTexts);
    if (!payload.checksum)
        return true;
    return topLevelsChecksum(topTexts(book.bids), topTexts(book.asks)) == static_cast<qint32>(*payload.checksum);
}

DepthBookKeeper::Verdict DepthBookKeeper::apply(const DepthBookKey &key, const DepthPayload &payload)
{
    if (payload.sequencing == DepthSequencing::none)
        return {};
    Book &book = m_books[key];
    book.sequencing = payload.sequencing;

    if (startsFromRestSnapshot(payload.sequencing)) {
        if (!book.synced) {
            if (book.held.size() >= kMaxHeldFrames)
                book.held.removeFirst();
            book.held.append(payload);
            return {Step::waiting, QStringLiteral("waiting for the REST snapshot")};
        }
        const Verdict verdict = continueRestBook(book, payload);
        if (verdict.step == Step::gap)
            m_books.remove(key);
        return verdict;
    }

    if (payload.snapshot) {
        book.synced = true;
        book.lastId = payload.finalUpdateId;
        if (keepsLevels(payload.sequencing) && !checksumHolds(book, payload)) {
            m_books.remove(key);
            return gap(QStringLiteral("snapshot checksum mismatch"));
        }
        return {};
    }
    if (!book.synced)
        return {Step::waiting, QStringLiteral("an update before the snapshot")};

    const qint64 id = payload.finalUpdateId;
    Verdict verdict;
    switch (payload.sequencing) {
    case DepthSequencing::previousIdLinks: {
        const qint64 previous = payload.previousUpdateId.value_or(book.lastId);
        if (previous != book.lastId) {
            // A seqId below its prevSeqId is a documented reset, never stale.
            if (id <= book.lastId && id >= previous)
                return {Step::stale, {}};
            verdict = gap(QStringLiteral("prevSeqId %1 after seqId %2").arg(previous).arg(book.lastId));
        } else if (!checksumHolds(book, payload)) {
            verdict = gap(QStringLiteral("checksum mismatch at seqId %1").arg(id));
        }
        break;
    }
    case DepthSequencing::consecutiveIds:
        if (id == book.lastId + 1)
            break;
        if (id <= book.lastId)
            return {Step::stale, {}};
        verdict = gap(QStringLiteral("u %1 after u %2").arg(id).arg(book.lastId));
        break;
    case DepthSequencing::growingIdsWithChecksum:
        if (id <= book.lastId)
            return {Step::stale, {}};
        if (!checksumHolds(book, payload))
            verdict = gap(QStringLiteral("checksum mismatch at seq %1").arg(id));
        break;
    default:
        break;
    }
    if (verdict.step == Step::gap) {
        m_books.remove(key);
        return verdict;
    }
    book.lastId = id;
    return {};
}

DepthBookKeeper::Verdict DepthBookKeeper::continueRestBook(Book &book, const DepthPayload &payload)
{
    const bool linksPrevious = payload.sequencing == DepthSequencing::restPreviousIdLinks;
    const qint64 last = book.lastId;
    if (book.fromRestSnapshot) {
        // The first frame after the snapshot spans it: first ≤ L+1 ≤ final, or first ≤ L ≤ final
        // where frames link to the previous one.
        const qint64 edge = linksPrevious ? last : last + 1;
        if (payload.finalUpdateId < edge)
            return {Step::stale, {}};
        if (payload.firstUpdateId > edge)
            return gap(QStringLiteral("first update %1 after snapshot %2").arg(payload.firstUpdateId).arg(last));
        book.fromRestSnapshot = false;
    } else if (payload.finalUpdateId <= last) {
        return {Step::stale, {}};
    } else if (linksPrevious ? payload.previousUpdateId.value_or(-1) != last : payload.firstUpdateId != last + 1) {
        return gap(linksPrevious
                       ? QStringLiteral("pu %1 after u %2").arg(payload.previousUpdateId.value_or(-1)).arg(last)
                       : QStringLiteral("U %1 after u %2").arg(payload.firstUpdateId).arg(last));
    }
    book.lastId = payload.finalUpdateId;
    return {};
}

std::optional<DepthPayload> DepthBookKeeper::startFromSnapshot(const DepthBookKey &key, const DepthBookModel &snapshot,
                                                               std::optional<QString> mode)
{
    Book &book = m_books[key];
    // Taking it would set the book back and end it at the next update, which follows the book.
    if (book.synced && snapshot.lastUpdateId.value_or(0) <= book.lastId)
        return std::nullopt;
    const QList<DepthPayload> held = std::exchange(book.held, {});
    book.synced = true;
    book.lastId = snapshot.lastUpdateId.value_or(0);
    book.fromRestSnapshot = true;

    DepthBookModel built = snapshot;
    for (const DepthPayload &frame : held) {
        const Verdict verdict = continueRestBook(book, frame);
        if (verdict.step == Step::gap) {
            m_books.remove(key);
            return std::nullopt;
        }
        if (verdict.step == Step::applied)
            built = built.applyDelta(frame);
    }
    DepthPayload start;
    start.symbol = snapshot.symbol;
    start.mode = std::move(mode);
    start.finalUpdateId = book.lastId;
    start.snapshot = true;
    for (const DepthLevelModel &level : built.bids)
        start.bids.append({level.price, level.qty});
    for (const DepthLevelModel &level : built.asks)
        start.asks.append({level.price, level.qty});
    return start;
}

bool DepthBookKeeper::isSynced(const DepthBookKey &key) const
{
    const auto found = m_books.constFind(key);
    return found != m_books.cend() && found->synced;
}
