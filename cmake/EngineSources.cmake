# SPDX-License-Identifier: GPL-3.0-or-later
# The engine's sources below root: every .cpp of the subsystem folders except
# the program entry, and the source that holds the built-in network (written
# into the calling directory's build tree from nnue/marbeval.nnue), in out.
function(marbeval_engine_sources root out)
  set(sources)
  foreach(dir position attacks movegen eval nnue search protocol notation tablebases polyglot strength)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  list(REMOVE_ITEM sources ${root}/protocol/main.cpp)
  set(network_source ${CMAKE_CURRENT_BINARY_DIR}/generated/builtin-network.cpp)
  add_custom_command(
    OUTPUT ${network_source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${root}/nnue/marbeval.nnue -DOUTPUT=${network_source}
            -DNAME=builtInNetwork -P ${root}/cmake/EmbedFile.cmake
    DEPENDS ${root}/nnue/marbeval.nnue ${root}/cmake/EmbedFile.cmake
    COMMENT "Building the network nnue/marbeval.nnue into the program"
    VERBATIM)
  list(APPEND sources ${network_source})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
