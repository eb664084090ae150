#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <cstring>

namespace BlueprintRuntimeValues {

// Whether two implicitly shared strings or lists hold one buffer. While either
// keeps it, it is neither freed and reused nor written in place (a write to
// shared data copies it first), so the same buffer means equal contents, told
// without comparing them.
template <class Shared>
inline bool sameData(const Shared &a, const Shared &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The same for strings, by the buffers as held: constData() would give a
// null string the shared empty text, a test and a move more for each side.
// Two null strings hold the same (no) buffer.
inline bool sameData(const QString &a, const QString &b)
{
    return a.data_ptr().data() == b.data_ptr().data() && a.size() == b.size();
}

// Equal contents, told without comparing them while both hold one buffer (a
// text kept from bar to bar and asked again).
template <class Shared>
inline bool sameContents(const Shared &a, const Shared &b)
{
    return sameData(a, b) || a == b;
}

// Whether two values are one and the same: of one type, the same element
// index (or immediate bits) and container pointer name one element of one
// held container, which a write elsewhere copies away first; so they are
// equal without a compare. A miss only means the values must be compared.
// QCborValue starts with its index and its container pointer.
inline bool sameCborValue(const QCborValue &a, const QCborValue &b)
{
    static_assert(sizeof(QCborValue) >= sizeof(qint64) + sizeof(void *));
    return a.type() == b.type()
           && std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof(qint64) + sizeof(void *))
                  == 0;
}

// Whether two CBOR maps or lists share one container: a copy shares its
// source's until either is written to, so sharing means equal contents, told
// without comparing them (a node's params are the same map every bar).
template <class Container>
inline bool sharesData(const Container &a, const Container &b)
{
    return a.constBegin() == b.constBegin();
}

// Doubles equal to the last bit: -0.0 and 0.0 differ, and a NaN equals itself.
inline bool sameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// Equal to the last bit: doubles by their bits, containers element by element.
inline bool sameBits(const QCborValue &a, const QCborValue &b, int depth = 0)
{
    if (a.type() != b.type() || depth > 32)
        return false;
    // Texts first: every key of a map is one.
    if (a.isString())
        return a == b;
    if (a.isDouble())
        return sameBits(a.toDouble(), b.toDouble());
    // A simple type (null, undefined, a boolean) is all in its type, an
    // integer in its value: no general comparison for those.
    if (a.isSimpleType())
        return true;
    if (a.isInteger())
        return a.toInteger() == b.toInteger();
    if (a.isArray()) {
        const QCborArray left = a.toArray(), right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameBits(left.at(i), right.at(i), depth + 1))
                return false;
        }
        return true;
    }
    if (a.isMap()) {
        const QCborMap left = a.toMap(), right = b.toMap();
        if (left.size() != right.size())
            return false;
        for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r) {
            if (!sameBits(l.key(), r.key(), depth + 1) || !sameBits(l.value(), r.value(), depth + 1))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace BlueprintRuntimeValues
