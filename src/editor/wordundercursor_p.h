#pragma once

#include <utility>

class QTextLayout;

// The word under the cursor at `relative` in a layout's text, as QTextCursor's StartOfWord and
// EndOfWord find it: back to where a word move stops from one unit further on, then forward
// over a run of the punctuation that word moves treat as separators, or over what is neither
// blank nor separator. The text's ends count as its line's ends. Gives [start, end) in the text.
std::pair<int, int> wordUnderCursor(const QTextLayout& layout, int relative);
