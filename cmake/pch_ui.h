#pragma once
#include "cmake/pch_core.h"
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>
