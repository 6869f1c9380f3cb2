# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a C++ source that holds a file's bytes, so that every compiler (g++,
# clang++, em++) builds them into the program without other tools:
#   cmake -DINPUT=nnue/marbeval.nnue -DOUTPUT=out.cpp -DNAME=builtInNetwork -P EmbedFile.cmake
# defines `const unsigned char NAMEBytes[]` and `const size_t NAMESize`.
file(SIZE ${INPUT} size)
get_filename_component(name ${INPUT} NAME)
file(READ ${INPUT} hex HEX)
# Sixteen bytes a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
     "// Generated from ${name} by cmake/EmbedFile.cmake; do not edit.\n"
     "#include <cstddef>\n"
     "extern const unsigned char ${NAME}Bytes[];\n"
     "extern const size_t ${NAME}Size;\n"
     "alignas(64) const unsigned char ${NAME}Bytes[] = {\n${bytes}0};\n"
     "const size_t ${NAME}Size = ${size};\n")
