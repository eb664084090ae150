#pragma once
#include "pch_core.h"
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>
