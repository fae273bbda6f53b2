/*
 * Builds a compressed distance-to-mate file in memory, in which only lost positions carry a
 * distance. make_dtm_layout fixes the piece order, the sub-tables and their sizes,
 * dtm_layout_index turns squares into a sub-table and an index, and finish_dtm_file maps and packs
 * the values and joins the sections. write_dtm_file runs these steps for a SolvedTable; a caller
 * that has values by index can pass them to finish_dtm_file itself. The layout must come first,
 * because indexing uses the encodings it fills and the file begins with its head.
 */
#include "dtm_writer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "board/position.h"
#include "tablebases/tbcore.h"

namespace {

// Numbers go in low byte first, whatever the byte order of the host.
struct Bytes {
  std::vector<uint8_t> b;
  void u8(unsigned v) { b.push_back(uint8_t(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void pad_to(size_t multiple) {
    while (b.size() % multiple) u8(0);
  }
};

// One compressed sub-table: its decoder header, index, size table and blocks.
struct Packed {
  std::vector<uint8_t> header, index, sizes, blocks;
};

// All codes have one length, so the place of value i follows from i alone: block i / perBlock, bit
// (i % perBlock) * len.
Packed pack(const std::vector<int>& values, const DtmWriterOptions& opt) {
  Packed p;
  bool allZero = std::all_of(values.begin(), values.end(), [](int v) { return v == 0; });
  // Two header bytes stand for the whole sub-table; its index, size table and blocks stay empty.
  if (allZero) {
    p.header = {0x80, 0};
    return p;
  }
  std::vector<int> symbols = values;
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  std::map<int, int> symbolOf;
  for (size_t i = 0; i < symbols.size(); i++) symbolOf[symbols[i]] = int(i);
  // The shortest length that tells the symbols apart, at least one bit: 5 symbols need 3 bits.
  int len = 1;
  while ((size_t(1) << len) < symbols.size()) len++;

  const int bs = opt.blockSizeLog2, ib = opt.indexBits;
  // A block has 1 << bs bytes and no code crosses its end. With bs 3 and 3-bit codes, 64 / 3 gives
  // 21 values and one bit stays unused. The cap lets the count minus one fit 16 bits in the size
  // table.
  const size_t perBlock = std::min<size_t>(65536, (size_t(8) << bs) / size_t(len));
  const size_t size = values.size();
  const size_t numBlocks = (size + perBlock - 1) / perBlock;

  Bytes h;
  h.u8(0);
  h.u8(unsigned(bs));
  h.u8(unsigned(ib));
  h.u8(0);  // no extra size-table entries
  h.u32(uint32_t(numBlocks));
  h.u8(unsigned(len));  // all codes have one length
  h.u8(unsigned(len));
  h.u16(0);  // the first symbol of that length
  h.u16(unsigned(symbols.size()));
  // A literal has 12 bits, so the values must stay below 4096.
  for (int v : symbols) {
    h.u8(unsigned(v) & 0xFF);
    h.u8(unsigned(v >> 8) | 0xF0);  // right half 0xFFF: a literal
    h.u8(0xFF);
  }
  // The fixed part takes 14 bytes and each symbol 3, so an odd count needs a byte to keep the
  // header's length even.
  if (symbols.size() & 1) h.u8(0);
  p.header = h.b;

  Bytes idx;
  size_t entries = (size + (size_t(1) << ib) - 1) >> ib;
  // Each entry names the block and offset of the middle of the 1 << ib values it covers. With ib 7
  // and 21 values per block, entry 0 points at value 64: block 3, offset 1. If the middle lies
  // past the end, the last block is named and the offset counts on beyond its values.
  for (size_t i = 0; i < entries; i++) {
    size_t mid = (i << ib) + (size_t(1) << (ib - 1));
    size_t block = std::min(mid / perBlock, numBlocks - 1);
    idx.u32(uint32_t(block));
    idx.u16(unsigned(mid - block * perBlock));
  }
  p.index = idx.b;

  Bytes sz;
  for (size_t blk = 0; blk < numBlocks; blk++) {
    size_t inBlock = std::min(perBlock, size - blk * perBlock);
    sz.u16(unsigned(inBlock - 1));
  }
  p.sizes = sz.b;

  p.blocks.assign(numBlocks << bs, 0);
  for (size_t i = 0; i < size; i++) {
    size_t blk = i / perBlock, pos = i % perBlock;
    unsigned code = unsigned(symbolOf[values[i]]);
    // Codes fill each byte from its top bit down, highest code bit first.
    size_t bit = (blk << bs) * 8 + pos * size_t(len);
    for (int k = len - 1; k >= 0; k--, bit++)
      if (code >> k & 1) p.blocks[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  }
  return p;
}

}  // namespace

bool make_dtm_layout(const std::vector<SolverPiece>& pieces, const DtmWriterOptions& opt,
                     DtmLayout* L, std::string* error) {
  tb_index_init();  // the indexing tables, in case no TB_init ran yet
  const int n = int(pieces.size());
  int pcs[16] = {};
  for (const SolverPiece& p : pieces) pcs[make_piece(p.color, p.type)]++;
  L->hasPawns = pcs[W_PAWN] || pcs[B_PAWN];

  // The record as the registry makes it.
  L->pieceRec = std::make_unique<TbPieceRecord>();
  L->pawnRec = std::make_unique<TbPawnRecord>();
  // L owns both records, so this pointer is valid only as long as they live.
  TbRecord* rec = L->hasPawns ? static_cast<TbRecord*>(L->pawnRec.get()) : L->pieceRec.get();
  L->rec = rec;
  rec->hasPawns = L->hasPawns;
  rec->totalPieces = uint8_t(n);
  rec->key = 0;
  for (int pc = 0; pc < 16; pc++) rec->key += matKey[pc] * uint64_t(pcs[pc]);
  if (L->hasPawns) {
    int w = pcs[W_PAWN], b = pcs[B_PAWN];
    // The smaller non-zero count comes first, so a single pawn of either colour gives 1 and 0,
    // while KPvKP gives 1 and 1 and is refused.
    if (b > 0 && (w == 0 || b < w)) std::swap(w, b);
    rec->pawnCount[0] = uint8_t(w);
    rec->pawnCount[1] = uint8_t(b);
    if (rec->pawnCount[0] != 1 || rec->pawnCount[1] != 0) {
      *error = "the writer handles one pawn only";
      return false;
    }
  } else {
    // In KRRvK only the two kings are unique; KQvK has three unique pieces and takes the other
    // encoding.
    int singles = 0;
    for (int pc = 0; pc < 16; pc++) singles += pcs[pc] == 1;
    rec->kingPairEncoding = singles == 2;
  }

  // Piece order of the file: the pawn, or the unique pieces (the kings first with the
  // king-pair encoding), then the groups of like pieces.
  L->order.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; i++) L->order[size_t(i)] = i;
  // Like pieces get equal ranks, so the sort leaves them side by side as one group.
  auto rank = [&](int i) {
    const SolverPiece& p = pieces[size_t(i)];
    int pc = make_piece(p.color, p.type);
    if (L->hasPawns) return p.type == PAWN ? 0 : 1 + pc;
    if (rec->kingPairEncoding) return p.type == KING ? pc : 16 + pc;
    return pcs[pc] == 1 ? pc : 16 + pc;
  };
  std::stable_sort(L->order.begin(), L->order.end(),
                   [&](int a, int b) { return rank(a) < rank(b); });
  L->swap = opt.swapColours;
  L->codes.clear();
  for (int i : L->order)
    L->codes.push_back(
        uint8_t(make_piece(pieces[size_t(i)].color, pieces[size_t(i)].type) ^ (L->swap ? 8 : 0)));

  L->num = L->hasPawns ? 6 : 1;
  L->sides = opt.split ? 2 : 1;
  const int scheme = L->hasPawns ? SCHEME_RANK : SCHEME_PIECE;

  Bytes file;
  file.u32(tbMagic[KIND_DTM]);
  file.u8((opt.split ? 1 : 0) | (opt.lossesOnly ? 4 : 0));
  L->sizes.assign(static_cast<size_t>(L->num), 0);
  for (int tt = 0; tt < L->num; tt++) {
    // An offset, not a pointer: the bytes added below can move the vector's storage.
    size_t at = file.b.size();
    file.u8(0);  // order: the leading group's multiplier comes first
    for (uint8_t c : L->codes) file.u8(unsigned(c) | unsigned(c) << 4);
    L->sizes[size_t(tt)] =
        init_enc_info(tb_encoding(rec, KIND_DTM, 0, tt), rec, &file.b[at], 0, tt, scheme);
  }
  file.pad_to(2);
  L->head = file.b;
  return true;
}

// The squares must be in the order of L.order and already flipped if colours are swapped. For a
// pawn, the sub-table is its rank counted from the second: square 12 gives (12 - 8) >> 3 = 0, a
// pawn on the seventh gives 5.
uint64_t dtm_layout_index(const DtmLayout& L, const int* fileSquares, int* t) {
  int sq[8];
  for (size_t j = 0; j < L.codes.size(); j++) sq[j] = fileSquares[j];
  *t = L.hasPawns ? (sq[0] - 8) >> 3 : 0;
  const TbEncoding* enc = tb_encoding(L.rec, KIND_DTM, 0, *t);
  return L.hasPawns ? encode_pawn_r(sq, enc, L.rec) : encode_piece(sq, enc, L.rec);
}

std::vector<uint8_t> finish_dtm_file(const DtmLayout& L, const DtmValues& vals,
                                     const DtmWriterOptions& opt) {
  // Value maps and the symbols of each sub-table.
  std::vector<std::vector<std::vector<int>>> maps(size_t(L.num), std::vector<std::vector<int>>(2));
  std::vector<Packed> packed;
  for (int tt = 0; tt < L.num; tt++)
    for (int s = 0; s < L.sides; s++) {
      const std::vector<int>& v = vals[size_t(tt)][size_t(s)];
      // The sorted distinct distances: with 0, 2 and 5 in use, a distance of 5 is written as
      // symbol 2.
      std::vector<int>& map = maps[size_t(tt)][size_t(s)];
      for (int x : v)
        if (x >= 0) map.push_back(x);
      std::sort(map.begin(), map.end());
      map.erase(std::unique(map.begin(), map.end()), map.end());
      if (map.empty()) map.push_back(0);
      // Negative cells keep symbol 0, which the file cannot tell from a real value, so a reader
      // must already know that the position is lost.
      std::vector<int> symbols(v.size(), 0);
      for (size_t k = 0; k < v.size(); k++)
        if (v[k] >= 0)
          symbols[k] = opt.lossesOnly
                           ? v[k]
                           : int(std::lower_bound(map.begin(), map.end(), v[k]) - map.begin());
      packed.push_back(pack(symbols, opt));
    }

  Bytes file;
  file.b = L.head;
  // Sections are grouped by kind, and within each the sub-tables and sides keep the order of
  // packed.
  for (const Packed& p : packed) file.b.insert(file.b.end(), p.header.begin(), p.header.end());
  if (!opt.lossesOnly)
    for (int tt = 0; tt < L.num; tt++)
      for (int s = 0; s < L.sides; s++) {
        const std::vector<int>& map = maps[size_t(tt)][size_t(s)];
        file.u16(unsigned(map.size()));
        for (int x : map) file.u16(unsigned(x));
        file.u16(0);  // the second map is never read
      }
  for (const Packed& p : packed) file.b.insert(file.b.end(), p.index.begin(), p.index.end());
  for (const Packed& p : packed) file.b.insert(file.b.end(), p.sizes.begin(), p.sizes.end());
  for (const Packed& p : packed) {
    file.pad_to(64);
    file.b.insert(file.b.end(), p.blocks.begin(), p.blocks.end());
  }
  // The length ends up 16 above a multiple of 64, as the registry's size test demands.
  file.pad_to(64);
  for (int i = 0; i < 16; i++) file.u8(0);  // where a checksum would go
  return file.b;
}

std::vector<uint8_t> write_dtm_file(const SolvedTable& t, const DtmWriterOptions& opt,
                                    std::string* error) {
  DtmLayout L;
  if (!make_dtm_layout(t.pieces, opt, &L, error)) return {};
  const int n = int(t.pieces.size());

  // Values per sub-table and side: -1 unset, -2 not lost, else the distance in moves.
  DtmValues vals(size_t(L.num), std::vector<std::vector<int>>(2));
  for (int tt = 0; tt < L.num; tt++)
    for (int s = 0; s < L.sides; s++) vals[size_t(tt)][size_t(s)].assign(L.sizes[size_t(tt)], -1);
  const size_t states = t.states();
  for (size_t i = 0; i < states; i++) {
    if (!t.legal[i]) continue;
    SolverBoard b = t.board(i);
    // Swapped colours exchange the side to move here and flip the ranks below (square 12 becomes
    // 52), matching the swapped piece codes.
    int side = (b.stm ^ (L.swap ? 1 : 0)) == WHITE ? 0 : 1;
    if (side >= L.sides) continue;
    int sq[8];
    for (int j = 0; j < n; j++) sq[j] = b.sq[L.order[size_t(j)]] ^ (L.swap ? 56 : 0);
    int tt;
    uint64_t idx = dtm_layout_index(L, sq, &tt);
    if (idx >= L.sizes[size_t(tt)]) {
      *error = "index " + std::to_string(idx) + " beyond the sub-table for " + solver_fen(t, b);
      return {};
    }
    int v = t.value[i];
    int stored = -2;
    if (v < 0) {
      // A lost value is minus the plies to mate, minus one: -1 is mated, and -5 means 4 plies,
      // stored as 2 moves.
      int plies = -v - 1;
      if (plies % 2) {
        *error = "odd distance of a lost position " + solver_fen(t, b);
        return {};
      }
      stored = plies / 2;
    }
    // Symmetric positions share a cell and must agree. Marking positions that are not lost with -2
    // also exposes a clash between them and a lost one.
    int& cell = vals[size_t(tt)][size_t(side)][idx];
    if (cell != -1 && cell != stored) {
      *error = "two positions with different values share an index: " + solver_fen(t, b);
      return {};
    }
    cell = stored;
  }
  return finish_dtm_file(L, vals, opt);
}
