# SPDX-License-Identifier: GPL-3.0-or-later
# The engine's sources below root: every .cpp of the subsystem folders except
# the program entry, in out.
function(marbeval_engine_sources root out)
  set(sources)
  foreach(dir position attacks movegen eval search protocol notation tablebases polyglot strength)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  list(REMOVE_ITEM sources ${root}/protocol/main.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
