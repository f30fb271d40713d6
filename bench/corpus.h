#pragma once

#include <QByteArray>
#include <QString>

// Benchmark inputs, generated deterministically in memory: the same kind and size always give
// the same bytes. Lines have realistic lengths and end in CR LF.
enum class CorpusKind { Ascii, Accented, Cjk, Emoji };

const char* corpusName(CorpusKind kind);

struct Corpus {
    QByteArray utf8;    // the file body: UTF-8 without a mark, CR LF line breaks
    QString crlfText;   // the same text with CR LF line breaks
    QString editorText; // the same text in the editor's form: LF between lines
    QByteArray utf16le; // crlfText as UTF-16 little-endian bytes, without a mark
    QByteArray utf16be; // crlfText as UTF-16 big-endian bytes, without a mark
};

// A corpus whose UTF-8 body is at most `bytes` long and ends with a complete line.
Corpus makeCorpus(CorpusKind kind, qsizetype bytes);
