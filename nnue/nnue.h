// SPDX-License-Identifier: GPL-3.0-or-later
// The learned evaluation: a network of 768 piece-square inputs per side, one
// hidden layer of networkHidden sums per perspective (squared clipped ReLU) and
// one output in centipawns. Each thread keeps a stack of sums indexed by
// search ply, brought up to date from the parent's only when a node is
// evaluated. Off by default; the search asks networkEnabled once per search.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "eval/eval.h"
#include "movegen/movegen.h"

#ifndef MARBEVAL_NNUE_HIDDEN
#define MARBEVAL_NNUE_HIDDEN 128
#endif

constexpr int networkInputs = 768;
constexpr int networkHidden = MARBEVAL_NNUE_HIDDEN; // the only width this build reads
constexpr int networkQA = 255;                      // quantization of the first layer
constexpr int networkQB = 64;                       // quantization of the output weights
constexpr int networkScale = 400;                   // output to centipawns
// The plies the sums are kept for: the search's plies and one more.
constexpr int networkPlies = maxPly + 1;
// Network scores are clamped within this, below every tablebase and mate score.
constexpr int networkScoreLimit = 30000;
static_assert(networkHidden > 0 && networkHidden % 16 == 0, "the hidden width is a multiple of 16");

// The "Use NNUE" option: whether the next searches evaluate with the network.
inline std::atomic<bool> networkEnabled{false};

// Makes the network in bytes (a whole ".nnue" file) the one in use. 1 when it
// was read; else 0, a reason in error, and the network in use kept. Only
// while no search runs.
int loadNetwork(const unsigned char* bytes, size_t size, std::string& error);
// The same for the file at path.
int loadNetworkFile(const std::string& path, std::string& error);
// The EvalFile name of the network built into the program (nnue/marbeval.nnue).
constexpr const char* builtInNetworkName = "<internal>";
// Goes back to the built-in network.
int loadBuiltInNetwork(std::string& error);
// The network built into the program, as its file's bytes.
const unsigned char* builtInNetwork(size_t& size);
// 1 once a network is in use.
int networkLoaded();
// Turns the network on or off for the next searches, reading the built-in one
// first when none is in use; 0 with a reason when there is none to use.
int useNetwork(bool on, std::string& error);

// Chooses the evaluation of a search from its root: 1, with this thread's sums
// of ply 0 made from the board, when the network is on and loaded; else 0.
int startNetworkSearch();
// Sets this thread's sums of ply from the board as it stands, from scratch.
void refreshNetworkSums(int ply);
// Notes that the board of ply is its parent's after move (0: a null move);
// its sums are brought up to date when it is evaluated.
void noteNetworkMove(int ply, Move move);
// The network's score of the board of ply for side, in centipawns within
// networkScoreLimit; counts in evaluationCount.
int networkScore(Color side, int ply);
// The same score from sums made from scratch, for a board outside any search.
int networkScoreFromScratch(Color side);
