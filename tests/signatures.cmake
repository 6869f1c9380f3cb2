# SPDX-License-Identifier: GPL-3.0-or-later
# Signatures: the search benchmark's node count and the evaluation benchmark's
# sum of scores. Any change to what the search visits or what the evaluation
# returns changes them and fails here, until the figure below is changed in a
# commit whose message says why.
set(MARBEVAL_SEARCH_SIGNATURE 10838211)
set(MARBEVAL_EVAL_SIGNATURE -22430)
# The search benchmark with the network built into the program (marbeval
# --nnue bench): it changes whenever nnue/marbeval.nnue does.
set(MARBEVAL_NNUE_SEARCH_SIGNATURE 7161913)
# The full-strength search with that network (marbeval --strong bench).
set(MARBEVAL_STRONG_SEARCH_SIGNATURE 197218)
# The search benchmark with the generation-2 network, built in until
# generation 3 (nnue/training/gen2.nnue): the designed search with a network
# that stays the same, whatever network is built in.
set(MARBEVAL_GEN2_SEARCH_SIGNATURE 9099889)

add_test(NAME signature.search_nodes COMMAND search_bench)
set_tests_properties(signature.search_nodes PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)search nodes: ${MARBEVAL_SEARCH_SIGNATURE}\n"
                     TIMEOUT 300)
add_test(NAME signature.eval_scores COMMAND eval_bench)
set_tests_properties(signature.eval_scores PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)signature ${MARBEVAL_EVAL_SIGNATURE}\n"
                     TIMEOUT 300)
add_test(NAME signature.nnue_search_nodes COMMAND marbeval --nnue bench)
set_tests_properties(signature.nnue_search_nodes PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)Nodes searched: ${MARBEVAL_NNUE_SEARCH_SIGNATURE}\n"
                     TIMEOUT 300)
add_test(NAME signature.gen2_search_nodes
         COMMAND sh -c "printf 'uci\\nsetoption name EvalFile value %s\\nsetoption name Use NNUE value true\\nbench\\n' \"$1\" | \"$0\""
                 $<TARGET_FILE:marbeval> ${CMAKE_CURRENT_LIST_DIR}/../nnue/training/gen2.nnue)
set_tests_properties(signature.gen2_search_nodes PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)Nodes searched: ${MARBEVAL_GEN2_SEARCH_SIGNATURE}\n"
                     TIMEOUT 300)
add_test(NAME signature.strong_search_nodes COMMAND marbeval --strong bench)
set_tests_properties(signature.strong_search_nodes PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)Nodes searched: ${MARBEVAL_STRONG_SEARCH_SIGNATURE}\n"
                     TIMEOUT 300)
# UCI's bench at another Hash, with the input ending at once: it still searches
# the designed tables to the end.
add_test(NAME signature.uci_bench_any_hash
         COMMAND sh -c "printf 'uci\\nsetoption name Hash value 1\\nbench\\n' | \"$0\"" $<TARGET_FILE:marbeval>)
set_tests_properties(signature.uci_bench_any_hash PROPERTIES
                     PASS_REGULAR_EXPRESSION "(^|\n)Nodes searched: ${MARBEVAL_SEARCH_SIGNATURE}\n"
                     TIMEOUT 300)
