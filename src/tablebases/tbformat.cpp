// Table files: lazy mapping, parsing of the headers into encodings and decoders, and the
// decompression of single values.
//
// A file is checked when it is loaded: every header, map, index, size table and block area
// must lie inside the file, the piece lists must describe the table's material and the symbol
// dictionary must be a proper tree. The per-value decoder then only needs cheap range tests
// for what cannot be checked in advance (index entries, block walks, codes), so a damaged
// file can give wrong values but never makes the engine read outside the mapping.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablebases/tbcore.h"
#include "util/file.h"

namespace {

inline uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t rd64_be(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline uint32_t rd32_be(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

void out_of_memory() {
  fprintf(stderr, "Out of memory.\n");
  exit(1);
}

// The length of symbol s and of all its parts, with an explicit stack instead of recursion
// (a dictionary may nest thousands deep). Fails on a symbol number outside the dictionary, a
// symbol that contains itself, or one that would stand for more than 256 values.
// state: 0 not seen, 1 being expanded, 2 done.
bool calc_symLen(TbDecoder* d, uint32_t s, uint8_t* state, uint32_t* stack) {
  uint32_t n = d->symbolCount, sp = 0;
  stack[sp++] = s;
  while (sp) {
    uint32_t x = stack[sp - 1];
    if (state[x] == 2) {
      sp--;
      continue;
    }
    const uint8_t* w = d->symbolPairs + 3 * x;
    uint32_t left = w[0] | uint32_t(w[1] & 15) << 8;
    uint32_t right = uint32_t(w[1] >> 4) | uint32_t(w[2]) << 4;
    if (right == 0xFFF) {  // a literal
      d->symbolLength[x] = 0;
      state[x] = 2;
      sp--;
      continue;
    }
    if (left >= n || right >= n) return false;
    if (state[x] == 0) {
      // Every symbol above x on the stack is one of its parts: at most 2 pushes per symbol.
      state[x] = 1;
      for (uint32_t c : {left, right}) {
        if (state[c] == 1) return false;
        if (state[c] == 0) stack[sp++] = c;
      }
    } else {
      unsigned len = d->symbolLength[left] + d->symbolLength[right] + 1u;
      if (len > 255) return false;
      d->symbolLength[x] = uint8_t(len);
      state[x] = 2;
      sp--;
    }
  }
  return true;
}

bool compute_symbol_lengths(TbDecoder* d) {
  uint32_t n = d->symbolCount;
  uint8_t* state = static_cast<uint8_t*>(calloc(n, 1));
  uint32_t* stack = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (2 * n + 1)));
  if (!state || !stack) out_of_memory();
  bool ok = true;
  for (uint32_t s = 0; s < n && ok; s++)
    if (state[s] != 2) ok = calc_symLen(d, s, state, stack);
  free(state);
  free(stack);
  return ok;
}

// Reads one decoder header at data[*pos] and advances *pos past it. Returns null when the
// header does not fit the file or is malformed.
TbDecoder* setup_pairs(const uint8_t* data, uint64_t length, uint64_t* pos, uint64_t size,
                       uint64_t sectionSizes[3], uint8_t* flagsOut, int kind) {
  if (*pos + 2 > length) return nullptr;
  const uint8_t* h = data + *pos;
  *flagsOut = h[0];
  sectionSizes[0] = sectionSizes[1] = sectionSizes[2] = 0;
  if (h[0] & 0x80) {
    TbDecoder* d = static_cast<TbDecoder*>(calloc(1, sizeof(TbDecoder)));
    if (!d) out_of_memory();
    d->indexBits = 0;
    d->constantValue[0] = kind == KIND_WDL ? h[1] : 0;
    d->constantValue[1] = 0;
    *pos += 2;
    return d;
  }
  if (*pos + 12 > length) return nullptr;
  unsigned blockSizeLog2 = h[1], indexBits = h[2], extra = h[3];
  uint32_t realBlocks = rd32(h + 4);
  unsigned maxLen = h[8], minLen = h[9];
  // Codes longer than 32 bits would outrun the 32-bit refill of the bit reader; a block
  // must hold at least the first 64-bit window.
  if (blockSizeLog2 < 3 || blockSizeLog2 > 31 || indexBits < 1 || indexBits > 40 || minLen < 1 ||
      maxLen > 32 || minLen > maxLen)
    return nullptr;
  unsigned hl = maxLen - minLen + 1;
  if (*pos + 12 + 2 * hl > length) return nullptr;
  uint32_t n = rd16(h + 10 + 2 * hl);
  uint64_t headerLength = 12 + 2 * hl + 3 * uint64_t(n) + (n & 1);
  if (n == 0 || *pos + headerLength > length) return nullptr;

  size_t fixed = (sizeof(TbDecoder) + 7) & ~size_t(7);
  TbDecoder* d = static_cast<TbDecoder*>(calloc(1, fixed + 8 * hl + n));
  if (!d) out_of_memory();
  d->codeBase = reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(d) + fixed);
  d->symbolLength = reinterpret_cast<uint8_t*>(d->codeBase + hl);
  d->blockSizeLog2 = uint8_t(blockSizeLog2);
  d->indexBits = uint8_t(indexBits);
  d->minCodeLength = uint8_t(minLen);
  d->maxCodeLength = uint8_t(maxLen);
  d->codeOffset = h + 10;
  d->symbolCount = n;
  d->symbolPairs = h + 12 + 2 * hl;
  d->realBlocks = realBlocks;
  d->sizeEntries = realBlocks + extra;
  d->indexEntries = (size + (uint64_t(1) << indexBits) - 1) >> indexBits;
  *pos += headerLength;

  sectionSizes[0] = 6 * d->indexEntries;
  sectionSizes[1] = 2 * uint64_t(d->sizeEntries);
  sectionSizes[2] = uint64_t(realBlocks) << blockSizeLog2;

  if (!compute_symbol_lengths(d)) {
    free(d);
    return nullptr;
  }

  d->codeBase[hl - 1] = 0;
  for (int i = int(hl) - 2; i >= 0; i--)
    d->codeBase[i] =
        (d->codeBase[i + 1] + rd16(d->codeOffset + 2 * i) - rd16(d->codeOffset + 2 * (i + 1))) / 2;
  for (unsigned i = 0; i < hl; i++) d->codeBase[i] <<= 64 - (minLen + i);
  return d;
}

// Counts of each piece code (bit 3: the second-listed side) from a table name.
void material_of_name(const char* name, int mat[16]) {
  memset(mat, 0, 16 * sizeof(int));
  int color = 0;
  for (const char* s = name; *s; s++) {
    if (*s == 'v') color = 8;
    for (int pt = PAWN; pt <= KING; pt++)
      if (*s == PieceToChar[pt]) mat[pt | color]++;
  }
}

// The piece list of an encoding must consist of one block per piece code of the material,
// each as long as the count of that code, so that gathering the squares fills exactly
// totalPieces entries. The leading groups must be what the indexing expects of them.
bool valid_pieces(const TbEncoding* e, const TbRecord* r, const int mat[16], int scheme) {
  int n = r->totalPieces;
  bool seen[16] = {};
  for (int i = 0; i < n;) {
    int c = e->pieces[i];
    int cnt = mat[c];
    if (cnt == 0 || seen[c] || i + cnt > n) return false;
    for (int j = i; j < i + cnt; j++)
      if (e->pieces[j] != c) return false;
    if (scheme == SCHEME_PIECE && i < (r->kingPairEncoding ? 2 : 3) && cnt != 1) return false;
    seen[c] = true;
    i += cnt;
  }
  if (scheme != SCHEME_PIECE) {
    int lead = e->pieces[0];
    if ((lead & 7) != PAWN || mat[lead] != r->pawnCount[0]) return false;
    if (r->pawnCount[1] > 0) {
      int other = e->pieces[r->pawnCount[0]];
      if ((other & 7) != PAWN || other == lead || mat[other] != r->pawnCount[1]) return false;
    }
  }
  return true;
}

Key key_of_codes(const uint8_t* pieces, int n) {
  Key k = 0;
  for (int i = 0; i < n; i++)
    if (pieces[i]) k += matKey[pieces[i]];
  return k;
}

struct DecodingState {
  uint8_t* dtzFlags;
  const uint8_t** dtmMap;
  uint16_t* dtmMapStart;  // [t][side][map]
  uint16_t* dtmMapCount;
  const uint8_t** dtzMap;
  uint16_t* dtzMapStart;  // [t][map]
  uint16_t* dtzMapCount;
  bool* dtmColoursSwapped;
};

DecodingState state_of(TbRecord* r) {
  if (r->hasPawns) {
    auto* p = static_cast<TbPawnRecord*>(r);
    return {p->dtzFlags,
            &p->dtmMap,
            &p->dtmMapStart[0][0][0],
            &p->dtmMapCount[0][0][0],
            &p->dtzMap,
            &p->dtzMapStart[0][0],
            &p->dtzMapCount[0][0],
            &p->dtmColoursSwapped};
  }
  auto* p = static_cast<TbPieceRecord*>(r);
  return {&p->dtzFlags, &p->dtmMap,         &p->dtmMapStart[0][0], &p->dtmMapCount[0][0],
          &p->dtzMap,   &p->dtzMapStart[0], &p->dtzMapCount[0],    nullptr};
}

// Parses a mapped file into the record. False when the file is damaged.
bool parse_table(TbRecord* r, const char* name, int kind, const uint8_t* data, uint64_t length) {
  if (length < 6 || rd32(data) != tbMagic[kind]) return false;
  DecodingState st = state_of(r);
  bool split = kind != KIND_DTZ && (data[4] & 1);
  if (kind == KIND_DTM) r->dtmLossesOnly = data[4] & 4;
  int scheme = !r->hasPawns ? SCHEME_PIECE : kind == KIND_DTM ? SCHEME_RANK : SCHEME_FILE;
  int num = tb_num_subtables(r, kind);
  int morePawns = r->hasPawns && r->pawnCount[1] > 0;
  int n = r->totalPieces;

  int mat[16], swapped[16];
  material_of_name(name, mat);
  for (int pc = 0; pc < 16; pc++) swapped[pc] = mat[pc ^ 8];

  uint64_t pos = 5;
  uint64_t size[6][2] = {};
  for (int t = 0; t < num; t++) {
    if (pos + uint64_t(n) + 1 + uint64_t(morePawns) > length) return false;
    size[t][0] = init_enc_info(tb_encoding(r, kind, 0, t), r, data + pos, 0, t, scheme);
    if (split) size[t][1] = init_enc_info(tb_encoding(r, kind, 1, t), r, data + pos, 4, t, scheme);
    pos += uint64_t(n) + 1 + uint64_t(morePawns);
  }

  // Distance-to-mate files of pawn tables may list the colours the other way round.
  bool coloursSwapped = false;
  if (kind == KIND_DTM && r->hasPawns) {
    coloursSwapped = key_of_codes(tb_encoding(r, kind, 0, 0)->pieces, n) != r->key;
    *st.dtmColoursSwapped = coloursSwapped;
  }
  const int* m = coloursSwapped ? swapped : mat;
  int lead = tb_encoding(r, kind, 0, 0)->pieces[0];
  for (int t = 0; t < num; t++)
    for (int side = 0; side < (split ? 2 : 1); side++) {
      const TbEncoding* e = tb_encoding(r, kind, side, t);
      if (!valid_pieces(e, r, m, scheme)) return false;
      if (scheme != SCHEME_PIECE && e->pieces[0] != lead) return false;
    }

  pos += pos & 1;

  uint64_t sections[6][2][3] = {};
  for (int t = 0; t < num; t++) {
    uint8_t flags;
    TbEncoding* e0 = tb_encoding(r, kind, 0, t);
    e0->decoder = setup_pairs(data, length, &pos, size[t][0], sections[t][0], &flags, kind);
    if (!e0->decoder) return false;
    if (kind == KIND_DTZ) st.dtzFlags[t] = flags;
    if (split) {
      TbEncoding* e1 = tb_encoding(r, kind, 1, t);
      e1->decoder = setup_pairs(data, length, &pos, size[t][1], sections[t][1], &flags, kind);
      if (!e1->decoder) return false;
    } else if (kind != KIND_DTZ) {
      tb_encoding(r, kind, 1, t)->decoder = nullptr;
    }
  }

  if (kind == KIND_DTM && !r->dtmLossesOnly) {
    *st.dtmMap = data + pos;
    uint64_t base = pos;
    for (int t = 0; t < num; t++)
      for (int side = 0; side < (split ? 2 : 1); side++)
        for (int i = 0; i < 2; i++) {
          if (pos + 2 > length) return false;
          uint64_t c = rd16(data + pos);
          uint64_t start = (pos - base) / 2 + 1;
          if (start > 0xFFFF || pos + 2 + 2 * c > length) return false;
          st.dtmMapStart[(t * 2 + side) * 2 + i] = uint16_t(start);
          st.dtmMapCount[(t * 2 + side) * 2 + i] = uint16_t(c);
          pos += 2 + 2 * c;
        }
  }

  if (kind == KIND_DTZ) {
    *st.dtzMap = data + pos;
    uint64_t base = pos;
    for (int t = 0; t < num; t++) {
      uint8_t flags = st.dtzFlags[t];
      if (!(flags & 2)) continue;
      if (flags & 16) {
        pos += pos & 1;
        for (int i = 0; i < 4; i++) {
          if (pos + 2 > length) return false;
          uint64_t c = rd16(data + pos);
          uint64_t start = (pos - base) / 2 + 1;
          if (start > 0xFFFF || pos + 2 + 2 * c > length) return false;
          st.dtzMapStart[t * 4 + i] = uint16_t(start);
          st.dtzMapCount[t * 4 + i] = uint16_t(c);
          pos += 2 + 2 * c;
        }
      } else {
        for (int i = 0; i < 4; i++) {
          if (pos + 1 > length) return false;
          uint64_t c = data[pos];
          uint64_t start = pos + 1 - base;
          if (start > 0xFFFF || pos + 1 + c > length) return false;
          st.dtzMapStart[t * 4 + i] = uint16_t(start);
          st.dtzMapCount[t * 4 + i] = uint16_t(c);
          pos += 1 + c;
        }
      }
    }
    pos += pos & 1;
  }

  int sides = split ? 2 : 1;
  for (int t = 0; t < num; t++)
    for (int s = 0; s < sides; s++) {
      TbDecoder* d = tb_encoding(r, kind, s, t)->decoder;
      d->indexTable = data + pos;
      if (sections[t][s][0] > length - pos) return false;
      pos += sections[t][s][0];
    }
  for (int t = 0; t < num; t++)
    for (int s = 0; s < sides; s++) {
      TbDecoder* d = tb_encoding(r, kind, s, t)->decoder;
      d->sizeTable = data + pos;
      if (sections[t][s][1] > length - pos) return false;
      pos += sections[t][s][1];
    }
  for (int t = 0; t < num; t++)
    for (int s = 0; s < sides; s++) {
      TbDecoder* d = tb_encoding(r, kind, s, t)->decoder;
      pos = (pos + 63) & ~uint64_t(63);
      if (pos > length || sections[t][s][2] > length - pos) return false;
      d->blocks = data + pos;
      d->dataEnd = data + length;
      pos += sections[t][s][2];
    }
  return true;
}

}  // namespace

void free_decoders(TbRecord* r, int kind) {
  int num = tb_num_subtables(r, kind);
  for (int side = 0; side < (kind == KIND_DTZ ? 1 : 2); side++)
    for (int t = 0; t < num; t++) {
      TbEncoding* e = tb_encoding(r, kind, side, t);
      free(e->decoder);
      e->decoder = nullptr;
    }
}

bool init_table(TbRecord* r, const char* name, int kind) {
  int fd = tb_open_file(name, kind);
  if (fd == -1) return false;
  uint64_t length;
  void* map = map_file(fd, &length);
  close_file(fd);
  if (!map) {
    // An emptied file is damaged, not a lack of memory.
    if (length == 0) {
      fprintf(stderr, "Corrupted table.\n");
      return false;
    }
    fprintf(stderr, "Could not map %s%s into memory.\n", name, tbSuffix[kind]);
    exit(1);
  }
  const uint8_t* data = static_cast<const uint8_t*>(map);
  if (!parse_table(r, name, kind, data, length)) {
    fprintf(stderr, "Corrupted table.\n");
    free_decoders(r, kind);
    unmap_file(map, length);
    return false;
  }
  r->data[kind] = data;
  r->mapLength[kind] = length;
  return true;
}

bool load_table_kind(TbHashSlot* slot, TbRecord* r, const Pos* pos, int kind) {
  if (r->ready[kind].load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(tbMutex);
  if (!r->ready[kind].load(std::memory_order_relaxed)) {
    // The name of the table: the first-listed side is the one whose material gave the key.
    char name[16];
    int len = 0;
    Color first = pos->st->materialKey == r->key ? WHITE : BLACK;
    for (Color c : {first, first ^ 1}) {
      if (c != first) name[len++] = 'v';
      for (PieceType pt : {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
        for (int i = popcount(pieces_cp(pos, c, pt)); i > 0 && len < 15; i--)
          name[len++] = PieceToChar[pt];
    }
    name[len] = 0;
    if (!init_table(r, name, kind)) {
      slot->record.store(nullptr, std::memory_order_release);
      return false;
    }
    r->ready[kind].store(1, std::memory_order_release);
  }
  return true;
}

const uint8_t* decode_value(const TbDecoder* d, uint64_t idx) {
  if (d->indexBits == 0) return d->constantValue;

  uint64_t mainIdx = idx >> d->indexBits;
  if (mainIdx >= d->indexEntries) return nullptr;
  int64_t lit = int64_t(idx & ((uint64_t(1) << d->indexBits) - 1)) -
                (int64_t(1) << (d->indexBits - 1));
  const uint8_t* entry = d->indexTable + 6 * mainIdx;
  uint32_t block = rd32(entry);
  lit += rd16(entry + 4);

  if (lit < 0) {
    do {
      if (block == 0 || block > d->sizeEntries) return nullptr;
      block--;
      lit += rd16(d->sizeTable + 2 * block) + 1;
    } while (lit < 0);
  } else {
    for (;;) {
      if (block >= d->sizeEntries) return nullptr;
      uint32_t s = rd16(d->sizeTable + 2 * block);
      if (lit <= int64_t(s)) break;
      lit -= s + 1;
      block++;
    }
  }
  if (block >= d->realBlocks) return nullptr;

  const uint8_t* p = d->blocks + (uint64_t(block) << d->blockSizeLog2);
  uint64_t code = rd64_be(p);
  p += 8;
  int spent = 0;
  const int minLen = d->minCodeLength;
  uint32_t sym;
  for (;;) {
    int l = minLen;
    while (code < d->codeBase[l - minLen]) l++;
    sym = rd16(d->codeOffset + 2 * (l - minLen)) +
          uint32_t((code - d->codeBase[l - minLen]) >> (64 - l));
    if (sym >= d->symbolCount) return nullptr;
    if (lit <= d->symbolLength[sym]) break;
    lit -= d->symbolLength[sym] + 1;
    code <<= l;
    spent += l;
    if (spent >= 32) {
      spent -= 32;
      // Past the end of the file the stream reads as zero bits.
      if (d->dataEnd - p >= 4) {
        code |= uint64_t(rd32_be(p)) << spent;
        p += 4;
      } else {
        p = d->dataEnd;
      }
    }
  }

  while (d->symbolLength[sym] != 0) {
    const uint8_t* w = d->symbolPairs + 3 * sym;
    uint32_t left = w[0] | uint32_t(w[1] & 15) << 8;
    if (lit <= d->symbolLength[left])
      sym = left;
    else {
      lit -= d->symbolLength[left] + 1;
      sym = uint32_t(w[1] >> 4) | uint32_t(w[2]) << 4;
    }
  }
  return d->symbolPairs + 3 * sym;
}
