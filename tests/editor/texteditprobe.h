#pragma once

#include "editor/textedit.h"

// The layout behind a TextEdit's view, which tests read to see what it measured and made.
class TextEditProbe
{
public:
    static const ViewLayout& layout(const TextEdit& edit) { return edit.viewLayout(); }
};
