// A small read-only reader of win/draw/loss tablebase files, written for the tests only: it
// lets the evaluation's endgame knowledge be checked against the real tables without
// depending on the engine's own tablebase code. It reads a file into memory, trusts its
// layout once the magic number matches, and handles only positions without en passant rights.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "movegen/movegen.h"

namespace wdl {

// Maps a chess position to an index into a compressed table, and that index to a value from -2 to
// 2. Table::load calls init_tables first, because parsing needs these arrays to size the
// numbering, then points each Decoder at its sections of the buffer. Table::probe normalises
// colours, mirroring and piece order, computes the index and lets decode walk from block to symbol
// to value. TableSet sits on top: it resolves legal captures recursively before it trusts a table,
// and keeps its tables by material key.
inline uint64_t Binomial[7][64];
inline uint64_t LeadPawnIdx[6][64];
inline uint64_t LeadPawnFactor[6][4];
inline int16_t KKIdx[10][64];

constexpr uint8_t Triangle[64] = {
    6, 0, 1, 2, 2, 1, 0, 6, 0, 7, 3, 4, 4, 3, 7, 0, 1, 3, 8, 5, 5, 8, 3, 1, 2, 4, 5, 9, 9, 5, 4, 2,
    2, 4, 5, 9, 9, 5, 4, 2, 1, 3, 8, 5, 5, 8, 3, 1, 0, 7, 3, 4, 4, 3, 7, 0, 6, 0, 1, 2, 2, 1, 0, 6};
constexpr uint8_t Diag[64] = {
    0, 0, 0, 0, 0, 0, 0, 8,  0, 1, 0, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 10, 0, 0, 0, 0, 0, 3, 11, 0, 0, 0,
    0, 0, 0, 12, 4, 0, 0, 0, 0, 0, 13, 0, 0, 5, 0, 0, 0, 14, 0, 0, 0, 0, 6, 0, 15, 0, 0, 0, 0, 0, 0, 7};
constexpr uint8_t Lower[64] = {
    28, 0,  1,  2,  3,  4,  5,  6,  0,  29, 7,  8,  9,  10, 11, 12, 1,  7,  30, 13, 14, 15,
    16, 17, 2,  8,  13, 31, 18, 19, 20, 21, 3,  9,  14, 18, 32, 22, 23, 24, 4,  10, 15, 19,
    22, 33, 25, 26, 5,  11, 16, 20, 23, 25, 34, 27, 6,  12, 17, 21, 24, 26, 27, 35};
constexpr uint8_t Flap[64] = {
    0, 0,  0,  0,  0,  0,  0,  0, 0, 6,  12, 18, 18, 12, 6,  0, 1, 7,  13, 19, 19, 13, 7,  1,
    2, 8,  14, 20, 20, 14, 8,  2, 3, 9,  15, 21, 21, 15, 9,  3, 4, 10, 16, 22, 22, 16, 10, 4,
    5, 11, 17, 23, 23, 17, 11, 5, 0, 0,  0,  0,  0,  0,  0,  0};
constexpr uint8_t PawnTwist[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,  47, 35, 23, 11, 10, 22, 34, 46, 45, 33, 21, 9,  8,  20,
    32, 44, 43, 31, 19, 7,  6,  18, 30, 42, 41, 29, 17, 5,  4,  16, 28, 40, 39, 27, 15, 3,
    2,  14, 26, 38, 37, 25, 13, 1,  0,  12, 24, 36, 0,  0,  0,  0,  0,  0,  0,  0};
constexpr int FileToFile[8] = {0, 1, 2, 3, 3, 2, 1, 0};

inline int flip_diag(int sq) { return ((sq & 7) << 3) | (sq >> 3); }
inline bool off_diag(int sq) { return (sq & 7) != (sq >> 3); }
inline bool above_diag(int sq) { return (sq >> 3) > (sq & 7); }

inline void init_tables() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int k = 0; k < 7; k++)
    for (int n = 0; n < 64; n++) {
      uint64_t f = 1, l = 1;
      for (int i = 0; i < k; i++) {
        f *= uint64_t(n - i);
        l *= uint64_t(i + 1);
      }
      Binomial[k][n] = n < k ? 0 : f / l;
    }
  // For k lead pawns, s adds up the placements of the other k - 1 pawns for each square of the
  // leader, rank by rank within a file. LeadPawnIdx keeps each square's start, LeadPawnFactor the
  // file's total; with k = 1 each square adds 1, so a file totals 6.
  for (int k = 1; k <= 6; k++) {
    uint64_t s = 0;
    for (int j = 0; j < 24; j++) {
      LeadPawnIdx[k - 1][j] = s;
      s += Binomial[k - 1][PawnTwist[(1 + j % 6) * 8 + j / 6]];
      if (j % 6 == 5) {
        LeadPawnFactor[k - 1][j / 6] = s;
        s = 0;
      }
    }
  }
  const int firstKing[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  int code = 0;
  for (int t = 0; t < 10; t++)
    for (int sq = 0; sq < 64; sq++) {
      KKIdx[t][sq] = -1;
      int k = firstKing[t];
      if (sq == k || distance(sq, k) <= 1) continue;
      // With the first king on the diagonal, second kings above it keep -1, since encode_piece
      // flips such positions before the lookup.
      if (t >= 6 && !above_diag(sq) && off_diag(sq)) {
        KKIdx[t][sq] = int16_t(code++);
      } else if (t < 6) {
        KKIdx[t][sq] = int16_t(code++);
      }
    }
  // Pairs with both kings on the diagonal are numbered last and bring the codes to 462, the size
  // init_enc_info uses.
  for (int t = 6; t < 10; t++)
    for (int sq = 0; sq < 64; sq++) {
      int k = firstKing[t];
      if (!off_diag(sq) && sq != k && distance(sq, k) > 1) KKIdx[t][sq] = int16_t(code++);
    }
}

// Unpacks the values of one side and pawn file. The raw pointers lead into the owning Table's
// buffer; a constant table has indexBits 0, leaves them null and answers from constValue.
struct Decoder {
  const uint8_t* indexTable = nullptr;
  const uint8_t* sizeTable = nullptr;
  const uint8_t* blocks = nullptr;
  const uint8_t* offsets = nullptr;  // 16-bit code offsets, first for minLen
  const uint8_t* symPairs = nullptr;
  std::vector<uint8_t> symLen;
  std::vector<uint64_t> base;
  int blockSizeLog2 = 0, indexBits = 0, minLen = 0;
  uint8_t constValue[2] = {0, 0};
};

// The numbering of one side and pawn file. Pieces form groups, and groupSize and factor are set
// only at the index of a group's first piece: KRvKR has groupSize[0] = 3 and groupSize[3] = 1.
struct Encoding {
  uint64_t factor[7] = {};
  uint8_t pieces[7] = {};
  uint8_t groupSize[7] = {};
  std::unique_ptr<Decoder> d;
};

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return v;
}
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class Table {
 public:
  // Loads dir/name.rtbw; false when the file is missing or not as expected.
  bool load(const std::string& dir, const std::string& name) {
    init_tables();
    if (!parse_name(name)) return false;
    std::FILE* f = std::fopen((dir + "/" + name + ".rtbw").c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // 64-byte aligned storage so that block alignment works on addresses as on offsets.
    storage_.assign(size_t(size) + 64, 0);
    base_ = storage_.data() + (64 - reinterpret_cast<uintptr_t>(storage_.data()) % 64) % 64;
    bool ok = std::fread(base_, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok || size < 16 || le32(base_) != 0x5D23E871u) return false;
    return parse();
  }

  // WDL value (-2..2) for the side to move; ok is false when the position is not covered.
  int probe(const Pos* pos, bool* ok) const {
    *ok = false;
    Key key = pos->st->materialKey;
    if (key != key_ && key != key2_) return 0;
    bool flip, side;
    if (symmetric_) {
      flip = pos->sideToMove == BLACK;
      side = false;
    } else {
      flip = key != key_;
      // False when the side named first in the file is to move: White without a flip, Black with
      // one.
      side = (pos->sideToMove == WHITE) == flip;
    }
    int sq[7] = {};
    int mirror = flip ? 56 : 0;
    const Encoding* e;
    uint64_t idx;
    if (!hasPawns_) {
      e = &enc_[side];
      if (!e->d) return 0;
      collect(pos, *e, 0, flip, 0, sq);
      idx = encode_piece(*e, sq);
    } else {
      int lead = enc_[0].pieces[0];
      Bitboard b = pieces_cp(pos, Color((lead >> 3) ^ flip), lead & 7);
      int n = 0;
      while (b) sq[n++] = pop_lsb(&b) ^ mirror;
      // The leader is the lead pawn with the lowest Flap value. Its file, folded onto a to d,
      // picks the table, so it must be known before the other pieces are collected.
      for (int j = 1; j < pawnCount_[0]; j++)
        if (Flap[sq[0]] > Flap[sq[j]]) std::swap(sq[0], sq[j]);
      int t = FileToFile[sq[0] & 7];
      e = &enc_[side * 4 + t];
      if (!e->d) return 0;
      collect(pos, *e, pawnCount_[0], flip, mirror, sq);
      idx = encode_pawn(*e, sq);
    }
    *ok = true;
    return decode(*e->d, idx)[0] - 2;
  }

 private:
  // base_ and the decoders' pointers lead into this buffer, so it must not be resized after
  // parsing.
  std::vector<uint8_t> storage_;
  uint8_t* base_ = nullptr;
  Key key_ = 0, key2_ = 0;
  bool symmetric_ = false, hasPawns_ = false, kingPair_ = false;
  int total_ = 0;
  int pawnCount_[2] = {0, 0};
  Encoding enc_[8];

  // Counts the pieces of a name such as KRPvKR, those after the v for Black, and derives key_ for
  // the colours as named and key2_ for them swapped. Unknown characters and totals outside 3 to 7
  // are refused.
  bool parse_name(const std::string& name) {
    int counts[16] = {};
    Color c = WHITE;
    for (char ch : name) {
      if (ch == 'v') {
        c = BLACK;
        continue;
      }
      const char* p = std::strchr(PieceToChar, ch);
      if (!p || ch == ' ') return false;
      counts[make_piece(c, type_of(int(p - PieceToChar)))]++;
    }
    key_ = key2_ = 0;
    total_ = 0;
    int ones = 0;
    for (int pc = 0; pc < 16; pc++) {
      key_ += matKey[pc] * uint64_t(counts[pc]);
      key2_ += matKey[pc ^ 8] * uint64_t(counts[pc]);
      total_ += counts[pc];
      ones += counts[pc] == 1;
    }
    symmetric_ = key_ == key2_;
    hasPawns_ = counts[W_PAWN] || counts[B_PAWN];
    // True when exactly two kinds occur once, as the kings in KNNvK; the leading group is then a
    // pair instead of three pieces.
    kingPair_ = ones == 2;
    pawnCount_[0] = counts[W_PAWN];
    pawnCount_[1] = counts[B_PAWN];
    // The side with fewer pawns, but at least one, leads: 2 and 1 become 1 and 2, 0 and 1 become 1
    // and 0.
    if (pawnCount_[1] && (!pawnCount_[0] || pawnCount_[1] < pawnCount_[0]))
      std::swap(pawnCount_[0], pawnCount_[1]);
    return total_ >= 3 && total_ <= 7;
  }

  // Reads one side's piece order from the nibbles selected by shift and returns the number of
  // indices. A group's factor is the product of the sizes of the groups ordered before it, which
  // makes an index a mixed-radix number.
  uint64_t init_enc_info(Encoding& e, const uint8_t* h, int shift, int t) {
    bool morePawns = hasPawns_ && pawnCount_[1] > 0;
    for (int i = 0; i < total_; i++) {
      e.pieces[i] = uint8_t((h[i + 1 + morePawns] >> shift) & 15);
      e.groupSize[i] = 0;
    }
    int order = (h[0] >> shift) & 15;
    int order2 = morePawns ? (h[1] >> shift) & 15 : 15;
    int k = e.groupSize[0] = uint8_t(hasPawns_ ? pawnCount_[0] : kingPair_ ? 2 : 3);
    if (morePawns) {
      e.groupSize[k] = uint8_t(pawnCount_[1]);
      k += pawnCount_[1];
    }
    for (int i = k; i < total_; i += e.groupSize[i]) {
      int j = i;
      while (j < total_ && e.pieces[j] == e.pieces[i]) j++;
      e.groupSize[i] = uint8_t(j - i);
    }
    int freeSquares = 64 - k;
    uint64_t f = 1;
    // The leading group takes its turn at order, the second pawns at order2, the others fill the
    // rest; the tests on i keep the loop going when one of those two comes last. For KRvKR with
    // order 1, the single piece gets factor 1 and 61 squares, then the leading three get factor
    // 61: 61 * 31332 = 1911252 in all.
    for (int i = 0; k < total_ || i == order || i == order2; i++) {
      if (i == order) {
        e.factor[0] = f;
        f *= hasPawns_ ? LeadPawnFactor[e.groupSize[0] - 1][t] : kingPair_ ? 462 : 31332;
      } else if (i == order2) {
        e.factor[e.groupSize[0]] = f;
        f *= Binomial[e.groupSize[e.groupSize[0]]][48 - e.groupSize[0]];
      } else {
        e.factor[k] = f;
        f *= Binomial[e.groupSize[k]][freeSquares];
        freeSquares -= e.groupSize[k];
        k += e.groupSize[k];
      }
    }
    return f;
  }

  // Sets symLen to the number of values a symbol expands to, minus one: 0 for a leaf, marked by a
  // right half of 0xFFF, 1 for a pair of leaves. Children come first, and done keeps shared ones
  // from being walked again.
  void calc_sym_len(Decoder& d, int s, std::vector<uint8_t>& done) {
    const uint8_t* w = d.symPairs + 3 * s;
    int left = w[0] | (w[1] & 15) << 8, right = (w[1] >> 4) | w[2] << 4;
    if (right == 0xFFF) {
      d.symLen[s] = 0;
    } else {
      if (!done[left]) calc_sym_len(d, left, done);
      if (!done[right]) calc_sym_len(d, right, done);
      d.symLen[s] = uint8_t(d.symLen[left] + d.symLen[right] + 1);
    }
    done[s] = 1;
  }

  std::unique_ptr<Decoder> setup_pairs(const uint8_t*& p, uint64_t size, uint64_t sections[3]) {
    auto d = std::make_unique<Decoder>();
    if (p[0] & 0x80) {
      d->indexBits = 0;
      d->constValue[0] = p[1];
      p += 2;
      sections[0] = sections[1] = sections[2] = 0;
      return d;
    }
    d->blockSizeLog2 = p[1];
    d->indexBits = p[2];
    uint32_t extra = p[3], realBlocks = le32(p + 4);
    int maxLen = p[8], minLen = p[9];
    int h = maxLen - minLen + 1;
    d->minLen = minLen;
    d->offsets = p + 10;
    int n = int(le16(p + 10 + 2 * h));
    d->symPairs = p + 12 + 2 * h;
    d->symLen.assign(size_t(n), 0);
    d->base.assign(size_t(h), 0);
    p += 12 + 2 * h + 3 * n + (n & 1);
    sections[0] = 6 * ((size + (uint64_t(1) << d->indexBits) - 1) >> d->indexBits);
    sections[1] = 2 * uint64_t(realBlocks + extra);
    sections[2] = uint64_t(realBlocks) << d->blockSizeLog2;
    std::vector<uint8_t> done(size_t(n), 0);
    for (int s = 0; s < n; s++)
      if (!done[s]) calc_sym_len(*d, s, done);
    // Longer codes have smaller numbers, so the lowest code is built from the longest length down.
    // With lengths 1 and 2 and offsets 2 and 0, base[1] = 0 and base[0] = (0 + 2 - 0) / 2 = 1:
    // codes 00, 01 and 1 are symbols 0, 1 and 2. The shift to the top of 64 bits must wait, as
    // each step halves the unshifted value.
    d->base[h - 1] = 0;
    for (int i = h - 2; i >= 0; i--)
      d->base[i] = (d->base[i + 1] + le16(d->offsets + 2 * i) - le16(d->offsets + 2 * (i + 1))) / 2;
    for (int i = 0; i < h; i++) d->base[i] <<= 64 - (minLen + i);
    return d;
  }

  // Follows the stored order: piece orders, decoder headers, then all index tables, all size
  // tables and all blocks. Each step leaves p where the next one starts, so none can be moved.
  bool parse() {
    bool split = base_[4] & 1;
    int num = hasPawns_ ? 4 : 1;
    bool bothPawns = hasPawns_ && pawnCount_[1] > 0;
    const uint8_t* p = base_ + 5;
    uint64_t size[4][2] = {};
    for (int t = 0; t < num; t++) {
      size[t][0] = init_enc_info(enc_[t], p, 0, t);
      if (split) size[t][1] = init_enc_info(enc_[num + t], p, 4, t);
      p += total_ + 1 + bothPawns;
    }
    p += (p - base_) & 1;
    uint64_t sections[8][3] = {};
    for (int t = 0; t < num; t++) {
      enc_[t].d = setup_pairs(p, size[t][0], sections[t]);
      if (split) enc_[num + t].d = setup_pairs(p, size[t][1], sections[num + t]);
    }
    for (int part = 0; part < 3; part++)
      for (int t = 0; t < num; t++)
        for (int s = 0; s < (split ? 2 : 1); s++) {
          Decoder* d = enc_[s * num + t].d.get();
          if (part == 2) p = base_ + ((p - base_ + 63) & ~ptrdiff_t(63));
          if (d->indexBits) {
            if (part == 0) d->indexTable = p;
            else if (part == 1) d->sizeTable = p;
            else d->blocks = p;
          }
          p += sections[s * num + t][part];
        }
    return size_t(p - base_) <= storage_.size();
  }

  const uint8_t* decode(const Decoder& d, uint64_t idx) const {
    if (!d.indexBits) return d.constValue;
    uint64_t mainIdx = idx >> d.indexBits;
    // An index entry refers to the middle of its span. With indexBits 4, idx 35 falls in entry 2
    // at 3 - 8 = -5, before the entry's own offset is added.
    int64_t lit = int64_t(idx & ((uint64_t(1) << d.indexBits) - 1)) - (int64_t(1) << (d.indexBits - 1));
    const uint8_t* entry = d.indexTable + 6 * mainIdx;
    uint32_t block = le32(entry);
    lit += le16(entry + 4);
    if (lit < 0) {
      // The size table holds each block's count minus one. With a previous block of 100 values,
      // lit -5 becomes 95 there; in the other branch, 120 in such a block becomes 20 in the next.
      do {
        block--;
        lit += le16(d.sizeTable + 2 * block) + 1;
      } while (lit < 0);
    } else {
      while (lit > int64_t(le16(d.sizeTable + 2 * block))) {
        lit -= le16(d.sizeTable + 2 * block) + 1;
        block++;
      }
    }
    const uint8_t* ptr = d.blocks + (uint64_t(block) << d.blockSizeLog2);
    uint64_t code = be64(ptr);
    ptr += 8;
    int spent = 0, sym;
    for (;;) {
      // Lengths are tried upward until the code reaches the lowest one of that length; the last
      // base is 0, so the search ends.
      int l = d.minLen;
      while (code < d.base[l - d.minLen]) l++;
      sym = int(le16(d.offsets + 2 * (l - d.minLen)) + ((code - d.base[l - d.minLen]) >> (64 - l)));
      if (lit <= d.symLen[sym]) break;
      lit -= d.symLen[sym] + 1;
      code <<= l;
      spent += l;
      // Refilling here leaves at least 33 unread bits for the next code.
      if (spent >= 32) {
        spent -= 32;
        code |= uint64_t(be32(ptr)) << spent;
        ptr += 4;
      }
    }
    // Descends the pair tree: if the left half has 3 values, lit 0 to 2 goes left and lit 4 goes
    // right as 1.
    while (d.symLen[sym]) {
      const uint8_t* w = d.symPairs + 3 * sym;
      int left = w[0] | (w[1] & 15) << 8;
      if (lit <= d.symLen[left]) {
        sym = left;
      } else {
        lit -= d.symLen[left] + 1;
        sym = (w[1] >> 4) | w[2] << 4;
      }
    }
    return d.symPairs + 3 * sym;
  }

  // Fills sq in the table's piece order. The loop advances only by pieces found, so the position
  // must hold the table's material, which probe has checked by key.
  void collect(const Pos* pos, const Encoding& e, int from, bool flip, int mirror, int* sq) const {
    for (int i = from; i < total_;) {
      int pc = e.pieces[i];
      Bitboard b = pieces_cp(pos, Color((pc >> 3) ^ flip), pc & 7);
      while (b) sq[i++] = pop_lsb(&b) ^ mirror;
    }
  }

  // Adds each remaining group as the combination its sorted squares form among those not taken by
  // earlier groups. With 1, 10 and 20 taken, a pair on 5 and 12 counts as 4 and 10, and C(4,1) +
  // C(10,2) = 4 + 45 = 49 is multiplied by the factor.
  uint64_t encode_groups(const Encoding& e, int* sq, int k, uint64_t idx) const {
    while (k < total_) {
      int g = e.groupSize[k];
      std::sort(sq + k, sq + k + g);
      uint64_t s = 0;
      for (int i = k; i < k + g; i++) {
        int c = 0;
        for (int j = 0; j < k; j++) c += sq[j] < sq[i];
        s += Binomial[i - k + 1][sq[i] - c];
      }
      idx += s * e.factor[k];
      k += g;
    }
    return idx;
  }

  // Uses the eight board symmetries to bring sq[0] into the triangle a1-d1-d4, then numbers the
  // leading group. Every piece is moved along, or the position would change.
  uint64_t encode_piece(const Encoding& e, int* sq) const {
    int n = total_;
    if (sq[0] & 4)
      for (int i = 0; i < n; i++) sq[i] ^= 7;
    if (sq[0] & 32)
      for (int i = 0; i < n; i++) sq[i] ^= 56;
    for (int i = 0; i < n; i++)
      if (off_diag(sq[i])) {
        if (above_diag(sq[i]) && i < (kingPair_ ? 2 : 3))
          for (int j = 0; j < n; j++) sq[j] = flip_diag(sq[j]);
        break;
      }
    uint64_t idx;
    int k;
    if (kingPair_) {
      idx = uint64_t(KKIdx[Triangle[sq[0]]][sq[1]]);
      k = 2;
    } else {
      int s1 = sq[1] > sq[0];
      int s2 = (sq[2] > sq[0]) + (sq[2] > sq[1]);
      // Four cases by which leading piece is first off the diagonal, laid end to end: 6 * 63 * 62
      // = 23436, then 4 * 28 * 62 up to 30380, 4 * 7 * 28 up to 31164 and 4 * 7 * 6 up to 31332.
      if (off_diag(sq[0]))
        idx = Triangle[sq[0]] * 3906 + (sq[1] - s1) * 62 + (sq[2] - s2);
      else if (off_diag(sq[1]))
        idx = 23436 + Diag[sq[0]] * 1736 + Lower[sq[1]] * 62 + (sq[2] - s2);
      else if (off_diag(sq[2]))
        idx = 30380 + Diag[sq[0]] * 196 + (Diag[sq[1]] - s1) * 28 + Lower[sq[2]];
      else
        idx = 31164 + Diag[sq[0]] * 42 + (Diag[sq[1]] - s1) * 6 + (Diag[sq[2]] - s2);
      k = 3;
    }
    idx *= e.factor[0];
    return encode_groups(e, sq, k, idx);
  }

  // Numbers the lead pawns, then the other side's pawns, then the rest. Only files are mirrored
  // here, as pawns fix the direction of the ranks.
  uint64_t encode_pawn(const Encoding& e, int* sq) const {
    int n = total_, k = pawnCount_[0];
    if (sq[0] & 4)
      for (int i = 0; i < n; i++) sq[i] ^= 7;
    // The leader stays at sq[0]; the others need falling PawnTwist order for the sum of binomials
    // to identify their squares uniquely.
    for (int i = 1; i < k; i++)
      for (int j = i + 1; j < k; j++)
        if (PawnTwist[sq[i]] < PawnTwist[sq[j]]) std::swap(sq[i], sq[j]);
    uint64_t idx = LeadPawnIdx[k - 1][Flap[sq[0]]];
    for (int i = 1; i < k; i++) idx += Binomial[k - i][PawnTwist[sq[i]]];
    idx *= e.factor[0];
    if (pawnCount_[1] > 0) {
      int t = k + pawnCount_[1];
      std::sort(sq + k, sq + t);
      uint64_t s = 0;
      for (int i = k; i < t; i++) {
        int c = 0;
        for (int j = 0; j < k; j++) c += sq[j] < sq[i];
        // Minus 8 skips the first rank, where no pawn can stand: a2 is square 8 and counts as 0.
        s += Binomial[i - k + 1][sq[i] - c - 8];
      }
      idx += s * e.factor[k];
      k = t;
    }
    return encode_groups(e, sq, k, idx);
  }
};

}  // namespace wdl

namespace wdl {

// The tables of every combination reachable by captures, loaded on demand, and the true
// win/draw/loss value: a table stores arbitrary values where a capture decides, so captures
// are searched first as the format requires.
class TableSet {
 public:
  explicit TableSet(std::string dir) : dir_(std::move(dir)) {}

  int probe_wdl(Pos* pos, bool* ok) { return probe_ab(pos, -3, 3, ok); }

 private:
  std::string dir_;
  // A failed load stays here as null, so a missing file is tried only once per key.
  std::vector<std::pair<Key, std::unique_ptr<Table>>> tables_;

  static std::string side_name(const Pos* pos, Color c) {
    std::string s = "K";
    for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
      s += std::string(size_t(piece_count_cp(pos, c, pt)), PieceToChar[pt]);
    return s;
  }

  Table* table_for(const Pos* pos) {
    Key key = pos->st->materialKey;
    for (auto& [k, t] : tables_)
      if (k == key) return t.get();
    auto t = std::make_unique<Table>();
    std::string w = side_name(pos, WHITE), b = side_name(pos, BLACK);
    // Both orders of the sides are tried, KRvKQ and then KQvKR; probe swaps the colours if the
    // second one matches.
    if (!t->load(dir_, w + "v" + b) && !t->load(dir_, b + "v" + w)) t.reset();
    tables_.emplace_back(key, std::move(t));
    return tables_.back().second.get();
  }

  int table_value(Pos* pos, bool* ok) {
    if (popcount(pieces(pos)) == 2) {
      *ok = true;
      return 0;
    }
    Table* t = table_for(pos);
    if (!t) {
      *ok = false;
      return 0;
    }
    return t->probe(pos, ok);
  }

  // Alpha-beta over the legal captures, with the table value standing for not capturing: a capture
  // worth 2 beats a stored 0. When ok turns false the move has already been taken back, so pos is
  // restored, and the returned 0 carries no meaning.
  int probe_ab(Pos* pos, int alpha, int beta, bool* ok) {
    ScoredMove moves[MAX_MOVES];
    ScoredMove* end = generate_legal(pos, moves);
    for (ScoredMove* m = moves; m < end; m++) {
      if (!is_capture(pos, m->move)) continue;
      do_move(pos, m->move, gives_check(pos, pos->st, m->move));
      int v = -probe_ab(pos, -beta, -alpha, ok);
      undo_move(pos, m->move);
      if (!*ok) return 0;
      if (v > alpha) {
        if (v >= beta) return v;
        alpha = v;
      }
    }
    int v = table_value(pos, ok);
    return alpha > v ? alpha : v;
  }
};

}  // namespace wdl
