// The training positions: the set as the trainer keeps it (features and labels), its loading
// from record files, the mirror images, the epoch order (shuffle and mirror draws) and the
// batch in the order of its king squares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nnue/architecture.h"
#include "training/random.h"
#include "training/records.h"

// Mirror images. Without castling rights the rules are symmetric under the mirror across
// the line between the d- and e-files, so the mirror image of such a position is another
// legal position with the same score and result, and its features are other rows: new
// training signal. The mirror of a feature mirrors the files of its king square and of its
// piece's square; black's 180-degree rotation commutes with that, so one formula serves
// both perspectives.
constexpr int mirror_feature(int feature) {
  int king = feature / NNUE_KING_BLOCK, slot = feature % NNUE_KING_BLOCK;
  int square = (slot - 1) % 64;
  return NNUE_KING_BLOCK * (king ^ 7) + slot - square + (square ^ 7);
}
static_assert(mirror_feature(feature_index(WHITE, W_KNIGHT, SQ_B1, SQ_E1)) ==
              feature_index(WHITE, W_KNIGHT, SQ_G1, SQ_D1));
static_assert(mirror_feature(feature_index(BLACK, W_QUEEN, SQ_A1, SQ_C8)) ==
              feature_index(BLACK, W_QUEEN, SQ_H1, SQ_F8));
static_assert(mirror_feature(mirror_feature(NNUE_INPUTS - 1)) == NNUE_INPUTS - 1);

// An index into a training set with this bit set stands for the mirror image of the position.
constexpr uint32_t MIRRORED = 1u << 31;

// Positions as the trainer reads them: per position the active features of the side to
// move's perspective, then as many of the other side's, and the labels.
struct TrainingSet {
  std::vector<uint16_t> features;
  std::vector<uint64_t> start;      // size() + 1 entries: position i uses [start[i], start[i+1])
  std::vector<int16_t> score;       // search score, side to move's view, internal units
  std::vector<int8_t> result;       // side to move: 1 won, 0 drawn, -1 lost
  std::vector<uint8_t> mirrorable;  // 1: no castling rights, so its mirror image trains too
  std::vector<uint64_t> gameStart;  // the first position of each game (sets read from records)
  size_t size() const { return score.size(); }
};

void training_set_add(TrainingSet* set, const TrainingPosition& p);
// The features of the position `index` (with MIRRORED: of its mirror image) as the step
// trains them, in the set's order; returns their count, twice the count per perspective.
int training_features(const TrainingSet& set, uint32_t index, uint16_t* out);
// Reads the scored positions of the record files ("-": standard input) in the order given;
// maxPositions > 0 stops when the set holds that many. The files are counted first and the
// set's arrays reserved once (no growth by doubling, whose copies would need up to three
// times the memory); damage in any file is found then, before anything is replayed.
// Progress, and a warning for each game cut off by a writer that stopped (dropped, the whole
// games around it are kept), go to `messages` (null: none).
bool training_set_load(TrainingSet* set, const std::vector<const char*>& paths,
                       uint64_t maxPositions, FILE* messages, std::string* error);
// The bytes the set's positions take.
uint64_t training_set_bytes(const TrainingSet& set);
// The number of training positions when the last `fraction` of the set is kept for
// validation: the split moves to the nearest game boundary, so that no game has positions on
// both sides (with a fraction above 0 at least the last game is kept), and falls where the
// fraction says in a set without game boundaries. 0 gives the whole set.
size_t training_split(const TrainingSet& set, double fraction);

// Which mirror images of the eligible positions an epoch trains: none; one version of each
// such position, mirrored or not at random, drawn again every epoch; or both versions.
enum MirrorMode { MIRROR_OFF, MIRROR_RANDOM, MIRROR_ALL };

// The order of the training positions [0, trainCount) over the epochs: shuffled anew every
// epoch (seeded), with the mirror images that `mirror` asks for (MIRRORED indices).
struct EpochOrder {
  std::vector<uint32_t> order;
  MirrorMode mirror;
  XorshiftRandom shuffle, draw;  // the shuffle's stream, the mirror draws'
};
void epoch_order_init(EpochOrder* e, const TrainingSet& set, size_t trainCount, MirrorMode mirror,
                      uint64_t seed);
void epoch_order_next(EpochOrder* e, const TrainingSet& set);

// A batch as the step trains it: the features of its positions (of the mirror images where
// the indices say so) and the positions in the order of their two king squares. Positions
// with the same kings use the same transformer rows, which then come from the cache of the
// thread that has them; the order within a batch changes nothing else (the gradients are
// summed).
struct Batch {
  std::vector<uint16_t> features;
  std::vector<uint64_t> start;  // position b uses [start[b], start[b + 1])
  std::vector<uint32_t> order;  // the positions 0..count-1 by their king squares
  std::vector<uint32_t> kings, buckets;
  size_t size() const { return order.size(); }
};
void batch_gather(Batch* b, const TrainingSet& set, const uint32_t* indices, size_t count);
