#pragma once

#include <QtGlobal>

// The note codec's loops for processors with SSE4.1, chosen at run time by textcodec.cpp. Same
// contracts as its other loops: the output buffer holds the longest result (one unit per byte on
// load, three bytes per unit on save); -1 where the load must fail.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLMAR_CODEC_SSE41_BUILT

namespace codec::sse41
{

bool available();
qsizetype decodeUtf8(const uchar* in, const uchar* end, char16_t* out);
qsizetype decodeUtf16(const uchar* in, const uchar* end, char16_t* out, bool bigEndian);
qsizetype encodeUtf8(const char16_t* in, const char16_t* end, uchar* out);

} // namespace codec::sse41
#endif
