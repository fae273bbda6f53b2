// Internal records of the tablebase code: the registry, the per-file decoding state and the
// position indexing shared by the registry, the loader and the probes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/position.h"

enum : int { KIND_WDL = 0, KIND_DTM = 1, KIND_DTZ = 2 };

constexpr int TB_PIECES = 7;
constexpr int TB_HASH_BITS = 12;
constexpr int TB_HASH_SIZE = 1 << TB_HASH_BITS;
constexpr int TB_MAX_PIECE_RECORDS = 650;
constexpr int TB_MAX_PAWN_RECORDS = 861;

extern const char* const tbSuffix[3];
extern const uint32_t tbMagic[3];

// Dictionary and block index of one compressed sub-table. The fixed fields, the code bases
// and the symbol lengths live in one allocation.
struct TbDecoder {
  const uint8_t* indexTable;   // 6-byte entries: block number, offset
  const uint8_t* sizeTable;    // 16-bit entries: values in the block minus 1
  const uint8_t* blocks;       // first compressed block
  const uint8_t* codeOffset;   // 16-bit symbol offsets of the code lengths minLen..maxLen
  uint8_t* symbolLength;       // per symbol: number of values minus 1
  const uint8_t* symbolPairs;  // 3-byte symbol records
  uint8_t blockSizeLog2;
  uint8_t indexBits;  // 0: constant sub-table
  uint8_t minCodeLength;
  uint8_t constantValue[2];
  uint64_t* codeBase;  // left-aligned first code of each length
  // Bounds that a damaged file could otherwise make the decoder overstep.
  uint8_t maxCodeLength;
  uint32_t symbolCount;
  uint32_t realBlocks;
  uint32_t sizeEntries;
  uint64_t indexEntries;
  const uint8_t* dataEnd;  // end of the file mapping
};

// Piece order, group sizes and multipliers of one stored sub-table and side.
struct TbEncoding {
  TbDecoder* decoder;  // null for a side the file does not store
  uint64_t factor[TB_PIECES];
  uint8_t pieces[TB_PIECES];
  uint8_t groupSize[TB_PIECES];
  uint64_t size;  // number of positions of the sub-table
};

struct TbRecord {
  Key key;
  const uint8_t* data[3];
  uint64_t mapLength[3];
  std::atomic<uint8_t> ready[3];
  uint8_t totalPieces;
  bool isSymmetric;
  bool hasPawns;
  bool hasDtm;
  bool hasDtz;
  union {
    uint8_t kingPairEncoding;
    uint8_t pawnCount[2];
  };
  bool dtmLossesOnly;
};

struct TbPieceRecord : TbRecord {
  TbEncoding encodings[5];
  const uint8_t* dtmMap;  // 16-bit values
  uint16_t dtmMapStart[2][2];
  const uint8_t* dtzMap;
  uint16_t dtzMapStart[4];
  uint8_t dtzFlags;
  // Map lengths, so that a damaged value cannot index past its map.
  uint16_t dtmMapCount[2][2];
  uint16_t dtzMapCount[4];
};

struct TbPawnRecord : TbRecord {
  TbEncoding encodings[24];
  const uint8_t* dtmMap;
  uint16_t dtmMapStart[6][2][2];
  const uint8_t* dtzMap;
  uint16_t dtzMapStart[4][4];
  uint8_t dtzFlags[4];
  bool dtmColoursSwapped;
  uint16_t dtmMapCount[6][2][2];
  uint16_t dtzMapCount[4][4];
};

// A slot whose key is set but whose record is null belongs to a table that failed to load.
struct TbHashSlot {
  Key key;
  std::atomic<TbRecord*> record;
};

// Registry state.
extern char** tbDirs;
extern int tbDirCount;
extern TbHashSlot tbHash[TB_HASH_SIZE];
extern std::mutex tbMutex;
extern int tbNumWdl, tbNumDtm, tbNumDtz;
extern TbPieceRecord* tbPieceRecords;
extern TbPawnRecord* tbPawnRecords;
extern int tbPieceRecordCount, tbPawnRecordCount;

TbHashSlot* tb_hash_find(Key key);
// Calls visit with every table name that TB_init looks for, in its order.
void TB_enumerate_names(void (*visit)(const char*));
void free_tb_entry(TbRecord* record);
// Opens the file of a table (name as in "KQvK", kind KIND_WDL..KIND_DTZ) in the first
// directory of the list that holds it; -1 when none does.
int tb_open_file(const char* name, int kind);
// Releases the decoders of one kind of table (WDL, DTZ, DTM) of a record.
void free_decoders(TbRecord* record, int kind);

// Per-kind access to the decoding state of either record type.
inline int tb_num_subtables(const TbRecord* r, int kind) {
  return !r->hasPawns ? 1 : kind == KIND_DTM ? 6 : 4;
}
inline TbEncoding* tb_encoding(TbRecord* r, int kind, int side, int t) {
  if (!r->hasPawns) return &static_cast<TbPieceRecord*>(r)->encodings[kind * 2 + side + t];
  static constexpr int first[3] = {0, 8, 20};
  return &static_cast<TbPawnRecord*>(r)
              ->encodings[first[kind] + side * tb_num_subtables(r, kind) + t];
}

// Loader.
bool load_table_kind(TbHashSlot* slot, TbRecord* record, const Pos* pos, int kind);
bool init_table(TbRecord* record, const char* name, int kind);
// The 3-byte symbol record of a value, or null when a damaged table leads outside its data.
const uint8_t* decode_value(const TbDecoder* d, uint64_t index);

// Indexing.
extern uint64_t Binomial[7][64];
extern uint64_t LeadPawnIdx[2][6][24];
extern uint64_t LeadPawnFactorFile[6][4];
extern uint64_t LeadPawnFactorRank[6][6];
enum : int { SCHEME_PIECE = 0, SCHEME_FILE = 1, SCHEME_RANK = 2 };
void tb_index_init();
uint64_t init_enc_info(TbEncoding* enc, const TbRecord* record, const uint8_t* header, int shift,
                       int t, int scheme);
uint64_t encode_piece(int* sq, const TbEncoding* enc, const TbRecord* record);
uint64_t encode_pawn_f(int* sq, const TbEncoding* enc, const TbRecord* record);
uint64_t encode_pawn_r(int* sq, const TbEncoding* enc, const TbRecord* record);

using SquareTable = std::array<uint8_t, 64>;
extern const SquareTable Triangle, Diag, Lower, FlipDiag;
extern const std::array<SquareTable, 2> Flap, PawnTwist;  // row 0: file scheme, 1: rank scheme
extern const std::array<uint8_t, 8> FileToFile;
struct KKTable {
  int16_t v[10][64];
};
extern const KKTable KKIdx;  // KKIdx.v[t][sq]
