#pragma once

// The four encodings of a note file. System is the run's one 8-bit encoding (UTF-8 here),
// used for files without a byte-order mark and for editors never loaded from a file.
enum class TextEncoding { System, Utf8, Utf16LE, Utf16BE };
