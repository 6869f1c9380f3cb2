# SPDX-License-Identifier: GPL-3.0-or-later
# The engine in the browser (tools/web-tests.sh): the wasm builds and the page,
# then its Node.js tests against this build's engine and its browser tests.
# Each is skipped, with the reason in its output, where emscripten, Node.js,
# npm or Chromium is missing or Node.js is too old. The sanitizer builds leave
# them out: they test the wasm build, not the native one.
if(NOT MARBEVAL_SANITIZE AND NOT MARBEVAL_TSAN)
  set(web_tests ${CMAKE_SOURCE_DIR}/tools/web-tests.sh)
  add_test(NAME Web.build COMMAND ${web_tests} build)
  add_test(NAME Web.node COMMAND ${web_tests} node)
  add_test(NAME Web.browser COMMAND ${web_tests} browser)
  set_tests_properties(Web.build Web.node Web.browser PROPERTIES
                       SKIP_RETURN_CODE 77
                       ENVIRONMENT "WEB_TESTS_SKIP_STATUS=77;MARBEVAL_NATIVE=$<TARGET_FILE:marbeval>")
  set_tests_properties(Web.build PROPERTIES TIMEOUT 900 PROCESSORS 4 COST 2000)
  set_tests_properties(Web.node PROPERTIES TIMEOUT 900 DEPENDS Web.build PROCESSORS 2 COST 1500)
  set_tests_properties(Web.browser PROPERTIES TIMEOUT 900 DEPENDS Web.build PROCESSORS 2 COST 1500)
endif()
