// Splitting a loop over image rows across the processors.
//
// The conversions between FreeImage bitmaps and the float working image are
// plain loops over memory; a 24-megapixel photo takes a good part of a
// second on one core, and the user waits for each of them.
#pragma once

#include <cstdint>
#include <functional>

// Runs work(first, end) over the rows [0, rows) cut into consecutive bands,
// one per processor (at most eight, and none for fewer than 64 rows), and
// returns when all are done. A band whose thread cannot be started runs on
// the calling thread. `work` must not throw.
void forRowBands(int32_t rows, const std::function<void(int32_t first, int32_t end)>& work);
