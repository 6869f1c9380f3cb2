# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine through CMake in a private build directory and copies it
# to the file EXE names, as distributed testing frameworks call it:
#   make -j EXE=../engines/marbeval-dev [CXX=clang++]
# Only the engine is built (no tests, no book maker); CMake 3.20 is needed.

EXE ?= marbeval
CMAKE ?= cmake
BUILD_DIR ?= build-make/$(notdir $(firstword $(CXX)))

# The compiler is handed to CMake only when given (make's own default is g++).
ifneq ($(origin CXX),default)
COMPILER_FLAG := -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all clean FORCE
all: $(EXE)

# Always delegated: CMake knows what is out of date. The + passes make's job
# slots (-j) to the build below.
$(EXE): FORCE
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DMARBEVAL_TESTS=OFF $(COMPILER_FLAG) >/dev/null
	+$(CMAKE) --build $(BUILD_DIR) --target marbeval
	cp $(BUILD_DIR)/marbeval $(EXE)

clean:
	rm -rf build-make
