#pragma once

#include <QCoroTask>

// A one-operation front for focusing the current window.
class WindowFocusService {
public:
    static QCoro::Task<> focusCurrentWindow();
};
