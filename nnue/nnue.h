// SPDX-License-Identifier: GPL-3.0-or-later
// The learned evaluation: a network of 768 piece-square inputs per side, one
// hidden layer of sums per perspective (squared clipped ReLU, its width read
// from the file) and one output in centipawns, or one of eight chosen by the
// material on the board. Each thread keeps a stack of sums indexed by search
// ply, brought up to date from the parent's only when a node is evaluated.
// Off by default; the search asks networkEnabled once per search.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "eval/eval.h"
#include "movegen/movegen.h"

constexpr int networkInputs = 768;
// The hidden widths read: multiples of networkWidthStep up to networkMaxHidden.
constexpr int networkWidthStep = 32;
constexpr int networkMaxHidden = 512;
constexpr int networkMaxBuckets = 8; // output buckets, by the number of pieces
constexpr int networkQA = 255;       // quantization of the first layer
constexpr int networkScale = 400;    // output to centipawns
// The output weights' quantization: version 1 has the first, version 2 either.
constexpr int networkQBs[] = {64, 128};
// The plies the sums are kept for: the search's plies and one more.
constexpr int networkPlies = maxPly + 1;
// Network scores are clamped within this, below every tablebase and mate score.
constexpr int networkScoreLimit = 30000;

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
// The shape of the network in use, or of the built-in one before any is:
// "width 128", and for more than one output bucket or another QB than 64,
// ", 8 output buckets" and ", QB 128" after it.
std::string networkShape();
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
