# Writes OUT, a C++ source holding the bytes of the network file IN as
# nnue_embedded_data, or an empty one when IN is empty or absent. A plain byte
# array compiles alike with g++, MinGW and the ARM cross compiler, with no
# assembler or object-format directives.
# Run as: cmake -DIN=... -DOUT=... -P embed.cmake
set(text "// Written by nnue/embed.cmake; do not edit.\n#include \"nnue/embedded.h\"\n\n")
if(IN AND EXISTS "${IN}")
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "alignas(64) const unsigned char nnue_embedded_data[] = {\n${bytes}\n};\n")
  string(APPEND text "const std::size_t nnue_embedded_size = ${size};\n")
else()
  string(APPEND text "const unsigned char nnue_embedded_data[] = {0};\nconst std::size_t nnue_embedded_size = 0;\n")
endif()
file(WRITE "${OUT}" "${text}")
