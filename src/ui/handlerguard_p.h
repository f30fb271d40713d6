#pragma once

#include "ui/errorbox.h"

#include <QString>
#include <exception>

// Runs a handler of the window; a std::exception escaping it is shown in the error box and
// ends the handler there. Returns whether the handler ran to its end.
template <typename Handler> bool runHandler(Handler&& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& failure) {
        showErrorBox(QString::fromLocal8Bit(failure.what()));
        return false;
    }
}
