#pragma once

#include <QtCore/qglobal.h>

// Symbols of the App library that its host calls.
#define OMBRIX_APP_EXPORT Q_DECL_EXPORT
