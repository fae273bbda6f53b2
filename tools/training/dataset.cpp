/*
 * Replays recorded games into flat arrays and serves them as shuffled batches. training_set_load
 * feeds each position through training_set_add, after which position i owns the features from
 * start[i] up to start[i + 1]. An index carrying the MIRRORED bit stands for the mirror image,
 * which training_features computes on demand, so images take no feature storage. epoch_order_init
 * must run before epoch_order_next, which reshuffles the same order in place; batch_gather then
 * unpacks a run of those indices and groups it by kings.
 */
#include "training/dataset.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

void training_set_add(TrainingSet* set, const TrainingPosition& p) {
  // The leading 0 gives start one entry more than there are positions, so the end of the last one
  // can be read like any other.
  if (set->start.empty()) set->start.push_back(0);
  // Both kings are found in a pass of their own, since every feature index depends on the king of
  // its perspective and the king may come late in the piece list.
  Square ksq[2] = {SQ_A1, SQ_A1};
  for (int i = 0; i < p.pieceCount; i++)
    if (type_of(Piece(p.pieces[i])) == KING) ksq[color_of(Piece(p.pieces[i]))] = p.squares[i];
  Color us = Color(p.sideToMove);
  // The side to move comes first. Both perspectives skip the same kings, so the two halves are
  // equally long, and batch_gather finds the second by halving the count.
  for (Color persp : {us, Color(us ^ 1)})
    for (int i = 0; i < p.pieceCount; i++) {
      Piece pc = Piece(p.pieces[i]);
      if (type_of(pc) != KING)
        set->features.push_back(
            uint16_t(feature_index(persp, pc, Square(p.squares[i]), ksq[persp])));
    }
  set->start.push_back(set->features.size());
  set->score.push_back(p.score);
  set->result.push_back(p.result);
  set->mirrorable.push_back(p.castlingRights == 0);
}

int training_features(const TrainingSet& set, uint32_t index, uint16_t* out) {
  // The flag shares the 32-bit index with the position number, so it has to be cleared before any
  // lookup.
  size_t i = index & ~MIRRORED;
  const uint16_t* f = &set.features[set.start[i]];
  int n = int(set.start[i + 1] - set.start[i]);
  if (index & MIRRORED)
    for (int k = 0; k < n; k++) out[k] = uint16_t(mirror_feature(f[k]));
  else
    std::memcpy(out, f, n * sizeof *f);
  return n;
}

bool training_set_load(TrainingSet* set, const std::vector<const char*>& paths,
                       uint64_t maxPositions, FILE* messages, std::string* error) {
  std::vector<RecordSource> sources(paths.size());
  // Counting starts from what the set already holds, so a load can append to an earlier one.
  uint64_t positions = set->size(), features = set->features.size();
  for (size_t i = 0; i < paths.size(); i++) {
    if (!record_source_open(paths[i], &sources[i], error)) return false;
    RecordCount c;
    record_count(sources[i], &c);
    // Damage is reported before any file is replayed (which would take long on a large set).
    if (!c.damage.empty()) {
      *error = c.damage;
      return false;
    }
    positions += c.positions;
    features += c.features;
  }
  if (maxPositions && positions > maxPositions) {
    features = std::min(features, set->features.size() +
                                      (maxPositions - set->size()) * 2 * (NNUE_MAX_ACTIVE / 2 - 2));
    positions = maxPositions;
  }
  // The feature count is a bound (captures remove pieces): the pages of the unused rest are
  // reserved but never touched.
  set->features.reserve(features);
  set->start.reserve(positions + 1);
  set->score.reserve(positions);
  set->result.reserve(positions);
  set->mirrorable.reserve(positions);

  bool terminal = messages && isatty(fileno(messages));
  for (RecordSource& source : sources) {
    if (maxPositions && set->size() >= maxPositions) break;
    // A room of 0 means no limit, so the break above is needed: a set that is exactly full would
    // otherwise read the whole next source.
    uint64_t room = maxPositions ? maxPositions - set->size() : 0;
    RecordReadReport report;
    TrainingPosition tp;
    // No real game count equals this value, so the first position of every source opens a new
    // game.
    uint64_t game = UINT64_MAX;
    auto progress = [&](bool last) {
      if (!messages) return;
      std::fprintf(messages, "%sreading %s: %3.0f%%, %zu positions%s", terminal ? "\r" : "",
                   source.path.c_str(),
                   source.size ? 100.0 * double(report.bytes) / double(source.size) : 100.0,
                   set->size(), terminal && !last ? "" : "\n");
      std::fflush(messages);
    };
    // A line every million positions on a terminal, every ten million otherwise.
    uint64_t every = terminal ? 1 << 20 : 10 << 20;
    bool ok = record_read_source(
        source,
        [&](Pos* pos, int score, int result) {
          // report.games counts the whole games before the one being replayed.
          if (report.games != game) {
            game = report.games;
            // Has to run before training_set_add, while size() is still the index of the game's
            // first position. training_split cuts at these indices.
            set->gameStart.push_back(set->size());
          }
          training_position_from(pos, score, result, &tp);
          training_set_add(set, tp);
          if (set->size() % every == 0) progress(false);
        },
        error, room, &report);
    record_source_close(&source);
    if (!ok) {
      // The progress line on a terminal ends without a newline; this keeps the error message off
      // it.
      if (terminal) std::fprintf(messages, "\n");
      return false;
    }
    progress(true);
    if (messages) record_print_warnings(messages, report.warning);
  }
  return true;
}

// Counts the elements in use, not the larger capacity reserved while loading.
uint64_t training_set_bytes(const TrainingSet& set) {
  return set.features.size() * sizeof(uint16_t) + set.start.size() * sizeof(uint64_t) +
         set.size() * (sizeof(int16_t) + sizeof(int8_t) + sizeof(uint8_t)) +
         set.gameStart.size() * sizeof(uint64_t);
}

// Returns how many leading positions go to training, moved to a game start so that no game lies on
// both sides. With 100 positions, fraction 0.1 and games at 0, 40, 85 and 97, the target is 90; 85
// is 5 away and 97 is 7 away, so the split is 85.
size_t training_split(const TrainingSet& set, double fraction) {
  size_t total = set.size(), target = total - size_t(double(total) * fraction);
  const std::vector<uint64_t>& games = set.gameStart;
  if (fraction <= 0 || games.empty()) return target;
  auto after = std::lower_bound(games.begin(), games.end(), target);
  size_t split = after == games.end() ? total : size_t(*after);
  if (after != games.begin() && target - size_t(after[-1]) < split - target) split = after[-1];
  // A split at the very end would hold nothing back, so the last game is held back instead. With a
  // single game that leaves 0 training positions.
  return split == total ? size_t(games.back()) : split;
}

void epoch_order_init(EpochOrder* e, const TrainingSet& set, size_t trainCount, MirrorMode mirror,
                      uint64_t seed) {
  e->mirror = mirror;
  e->order.resize(trainCount);
  for (size_t i = 0; i < trainCount; i++) e->order[i] = uint32_t(i);
  // MIRROR_ALL makes the epoch longer by one entry per mirrorable position; MIRROR_RANDOM keeps
  // trainCount entries and picks the side anew each epoch.
  if (e->mirror == MIRROR_ALL)
    for (size_t i = 0; i < trainCount; i++)
      if (set.mirrorable[i]) e->order.push_back(uint32_t(i) | MIRRORED);
  e->shuffle.state = seed * 0x9E3779B97F4A7C15ULL + 1;
  // A stream of its own, so that the shuffle is the same with and without mirror images.
  e->draw.state = seed * 0x9E3779B97F4A7C15ULL + 0x6A09E667F3BCC909ULL;
}

void epoch_order_next(EpochOrder* e, const TrainingSet& set) {
  std::vector<uint32_t>& order = e->order;
  // A Fisher-Yates shuffle of the previous epoch's order, so the result depends on all earlier
  // calls. Reaching the third epoch's order takes three calls after the same init.
  for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[e->shuffle.next() % i]);
  if (e->mirror == MIRROR_RANDOM)
    for (uint32_t& i : order) {
      // Clears last epoch's choice, which would also spoil the lookup in mirrorable. The top bit
      // of a draw is the coin, and only mirrorable positions use one up.
      i &= ~MIRRORED;
      if (set.mirrorable[i] && e->draw.next() >> 63) i |= MIRRORED;
    }
}

void batch_gather(Batch* b, const TrainingSet& set, const uint32_t* indices, size_t count) {
  b->start.resize(count + 1);
  b->start[0] = 0;
  // Grows but never shrinks, so later batches reuse the memory; entries from start[count] on are
  // stale.
  if (b->features.size() < count * 2 * NNUE_MAX_ACTIVE)
    b->features.resize(count * 2 * NNUE_MAX_ACTIVE);
  for (size_t i = 0; i < count; i++)
    b->start[i + 1] = b->start[i] + training_features(set, indices[i], &b->features[b->start[i]]);
  // A counting sort by the 12 bits of the two kings, on the features as trained (a mirror
  // image has other kings).
  b->kings.resize(count);
  b->buckets.assign(64 * 64 + 1, 0);
  for (size_t i = 0; i < count; i++) {
    // The first feature of each half is enough to tell that perspective's king. A position without
    // features goes to bucket 0.
    uint64_t k = b->start[i], n = (b->start[i + 1] - k) / 2;
    uint32_t kings = n ? uint32_t(b->features[k] / NNUE_KING_BLOCK) << 6 |
                             uint32_t(b->features[k + n] / NNUE_KING_BLOCK)
                       : 0;
    b->kings[i] = kings;
    // Counting one slot higher makes the running sum below turn buckets[k] into the first output
    // place of key k.
    b->buckets[kings + 1]++;
  }
  for (int k = 0; k < 64 * 64; k++) b->buckets[k + 1] += b->buckets[k];
  b->order.resize(count);
  // Keys 5, 2, 5 give first places 0 for key 2 and 1 for key 5, so order becomes 1, 0, 2; equal
  // keys keep their batch order. Each placement advances its bucket, so afterwards buckets[k] is
  // the end of group k, not its start.
  for (size_t i = 0; i < count; i++) b->order[b->buckets[b->kings[i]]++] = uint32_t(i);
}
