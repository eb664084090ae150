#pragma once

#include <QByteArray>
#include <QCborValue>

// The two JSON text forms of package files: the readable, indented form of
// the entries, and the canonical form that the integrity digest hashes.
namespace BlueprintPackageJson {

// Two-space indented JSON, maps in their key order, numbers as the blueprint
// files write them (a float keeps its point, so it reads back as a float).
QByteArray indented(const QCborValue &value);

// Compact JSON with every map's keys in ascending UTF-16 order, integral
// numbers without a fraction (30.0 reads "30") and other floats in their
// shortest round-trip form. Reading an entry back and writing it again gives
// the same text, whatever its indentation or key order.
QByteArray canonical(const QCborValue &value);

} // namespace BlueprintPackageJson
