#pragma once

#include <QFont>

// The weight to ask for to draw a font as its own weight draws it: Normal or
// DemiBold, the interface's common weights, when every family the font lists
// picks the same face for it (and Qt would not embolden that face for the
// weight asked for), else the weight asked for. Qt makes one font engine per
// weight asked for, so two weights that pick the same face (Medium and Normal
// in families without a medium face) load, measure and rasterise the same
// glyphs twice; asking for the common one shares its engine. GUI thread only.
QFont::Weight faceWeight(const QFont &font);
