// The network built into the executable: the bytes of nnue/tavrin.nnue when the
// build found that file (CMake writes them into a source of the build tree), else none.
#pragma once

#include <cstddef>

extern const unsigned char nnue_embedded_data[];
extern const std::size_t nnue_embedded_size;  // 0: the build had no network
