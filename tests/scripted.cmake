# SPDX-License-Identifier: GPL-3.0-or-later
# Tests driven by scripts rather than by the gtest binary.

# Matches against Fairy-Max in the real xboard GUI on a private Xvfb display
# (skipped when xboard, Xvfb or Fairy-Max is not installed). The matches run in
# parallel and take one to four minutes; they keep a few processors busy, and
# start before the quick tests.
add_test(NAME e2e.xboard_match
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/xboard-match.sh $<TARGET_FILE_DIR:marbeval>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e)
set_tests_properties(e2e.xboard_match PROPERTIES
                     TIMEOUT 600
                     SKIP_RETURN_CODE 77
                     PROCESSORS 4
                     COST 1000)

# Analysis Mode in the real xboard GUI with the engine's protocol-2 mode: the
# thinking and status lines must reach xboard (skipped without xboard or Xvfb).
add_test(NAME e2e.xboard_analysis
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/xboard-analysis.sh $<TARGET_FILE_DIR:marbeval>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e-analysis)
set_tests_properties(e2e.xboard_analysis PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)

# The Debian package: cpack builds it, its contents are checked, and it is
# installed into a scratch root (skipped without cpack and dpkg).
add_test(NAME package.deb
         COMMAND ${CMAKE_SOURCE_DIR}/tests/package/check-deb.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/package)
set_tests_properties(package.deb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The engine in UCI mode under xboard, through the polyglot adapter, against
# Fairy-Max (skipped when polyglot is not installed).
add_test(NAME e2e.uci_polyglot_match
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/uci-polyglot-match.sh $<TARGET_FILE_DIR:marbeval>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e-uci)
set_tests_properties(e2e.uci_polyglot_match PROPERTIES
                     TIMEOUT 600
                     SKIP_RETURN_CODE 77
                     PROCESSORS 4
                     COST 1000)

include(${CMAKE_CURRENT_LIST_DIR}/signatures.cmake)

# Every source file carries the licence line, files added later included.
add_test(NAME licence.spdx COMMAND ${CMAKE_SOURCE_DIR}/tests/licence/check-spdx.sh ${CMAKE_SOURCE_DIR})

# The build call of distributed testing frameworks, from a fresh copy of the
# tree: make -j EXE=NAME CXX=..., then NAME bench prints the signature.
add_test(NAME openbench.make
         COMMAND ${CMAKE_SOURCE_DIR}/tests/openbench/check-make.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/openbench ${MARBEVAL_SEARCH_SIGNATURE}
                 ${CMAKE_CXX_COMPILER} 4)
set_tests_properties(openbench.make PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 PROCESSORS 4 COST 500)

# The network trainer's unit tests in Python (skipped without python3, torch
# and numpy).
add_test(NAME trainer.unittest COMMAND ${CMAKE_SOURCE_DIR}/trainer/tests/run-tests.sh)
set_tests_properties(trainer.unittest PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 PROCESSORS 2)
