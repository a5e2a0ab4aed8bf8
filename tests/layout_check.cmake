# The layout rules, checked on the sources: nothing below shell/ includes from
# shell/ or tools/, platform/ includes from no other folder, board/ from none but
# platform/ (the evaluation fills the board's table of piece-square values; the
# board includes nothing of the evaluation), the two evaluations (eval/ and the
# network's nnue/) know nothing of each other, nnue/ nothing of the search above
# it, and only platform/ asks which operating system it is on (the tests too pick
# their one file per system in CMake). Inside shell/, the layers hold too: the
# engine's state (engine.*) and "go" (go.*) include no protocol (ucci.h, uci.h)
# and not the command loop (loop.h) above them, and neither protocol includes the
# other or the loop.
# Run as: cmake -DSOURCE_DIR=... -P layout_check.cmake
set(failures "")
foreach(folder platform board eval nnue search shell tools tests)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
      if(folder STREQUAL "platform" AND NOT target STREQUAL "platform")
        string(APPEND failures "platform/ includes from ${target}/: ${source}: ${line}\n")
      elseif(folder STREQUAL "board" AND NOT target MATCHES "^(board|platform)$")
        string(APPEND failures "board/ includes from ${target}/, not board/ or platform/: ${source}: ${line}\n")
      elseif(folder MATCHES "^(platform|board|eval|nnue|search)$" AND target MATCHES "^(shell|tools)$")
        string(APPEND failures "${folder}/ includes from ${target}/ above it: ${source}: ${line}\n")
      elseif((folder STREQUAL "eval" AND target STREQUAL "nnue") OR (folder STREQUAL "nnue" AND target STREQUAL "eval"))
        string(APPEND failures "the evaluations include each other: ${source}: ${line}\n")
      elseif(folder STREQUAL "nnue" AND target STREQUAL "search")
        string(APPEND failures "nnue/ includes from search/ above it: ${source}: ${line}\n")
      endif()
      if(folder STREQUAL "shell" AND line MATCHES "^#include \"shell/(ucci|uci|loop)\\.h\"")
        set(header ${CMAKE_MATCH_1})
        get_filename_component(name ${source} NAME_WE)
        if(name MATCHES "^(engine|go)$")
          string(APPEND failures "shell/${name} includes the protocol or loop above it: ${source}: ${line}\n")
        elseif(name MATCHES "^(ucci|uci)$" AND NOT header STREQUAL name)
          string(APPEND failures "a protocol includes another protocol or the loop: ${source}: ${line}\n")
        endif()
      endif()
    endforeach()
    if(NOT folder STREQUAL "platform")
      file(STRINGS ${source} system_tests
           REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__MINGW|_MSC_VER|__linux__|__unix__|__APPLE__|__FreeBSD__)")
      foreach(line IN LISTS system_tests)
        string(APPEND failures "an operating-system test outside platform/: ${source}: ${line}\n")
      endforeach()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
