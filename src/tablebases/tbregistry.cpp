// The registry of available tables: directory list, discovery of the files and the hash of
// material keys. Files are only opened and sized here; they are mapped on first use.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tablebases/tbcore.h"
#include "tablebases/tbprobe.h"
#include "util/file.h"

// Turns a directory list into records that probes can find by material key. TB_init drops the
// previous state, splits the path, lists the directories and then runs init_tb over the generated
// table names, which fills a record for each name with a usable WDL file and enters it in tbHash.
// Probes reach a record through tb_hash_find, and tb_open_file reopens its file by name and kind
// from the same directory list. TB_init, TB_release and TB_free unmap data without taking tbMutex,
// so no probe may be running during them.
int TB_MaxCardinality = 0, TB_MaxCardinalityDTM = 0;
int TB_Cardinality = 0, TB_CardinalityDTM = 0;

// Indexed by the KIND_ constants, as is the second index of tbFirstDir, so the order here must
// match theirs.
const char* const tbSuffix[3] = {".rtbw", ".rtbm", ".rtbz"};
const uint32_t tbMagic[3] = {0x5D23E871, 0x88AC504B, 0xA50C66D7};

// Owns the text that the pointers in tbDirs point into, so the two are freed together. A non-null
// value also tells TB_init that there is earlier state to drop.
char* tbPathCopy = nullptr;
char** tbDirs = nullptr;
int tbDirCount = 0;
// Open addressing with linear probing: key 0 marks a free slot, and at least one slot must stay
// free or a search for an absent key would not end.
TbHashSlot tbHash[TB_HASH_SIZE];
std::mutex tbMutex;
int tbNumWdl = 0, tbNumDtm = 0, tbNumDtz = 0;
TbPieceRecord* tbPieceRecords = nullptr;
TbPawnRecord* tbPawnRecords = nullptr;
int tbPieceRecordCount = 0, tbPawnRecordCount = 0;

namespace {

// The names do not depend on the path, so they are built once; a second run of add_name would
// append past the end of tbNames.
bool indexTablesBuilt = false;

// The order defines the canonical names: the loops of enumerate_names let an index start at its
// left neighbour's, so KQRvK is produced and KRQvK is not.
constexpr char PieceLetters[] = "QRBNP";

// Every table name, sorted for lookups, and per name and kind the first directory whose
// listing holds that file as a regular file (-1: none). Built by list_directories, so that
// discovery reads each directory once instead of trying every name in every directory.
constexpr int TB_NAME_COUNT = TB_MAX_PIECE_RECORDS + TB_MAX_PAWN_RECORDS;
char tbNames[TB_NAME_COUNT][16];
int tbNameCount = 0;
int tbFirstDir[TB_NAME_COUNT][3];

void add_name(const char* name) { snprintf(tbNames[tbNameCount++], 16, "%s", name); }

// Shared by qsort and bsearch, which must agree on the order. An entry is a 16-byte array, so its
// address is also that of its first character.
int compare_names(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Works only after tbNames has been sorted. The pointer difference counts whole 16-byte entries
// and so gives the index directly.
int name_index(const char* name) {
  const void* found = bsearch(name, tbNames, size_t(tbNameCount), sizeof tbNames[0], compare_names);
  return found ? int(static_cast<const char(*)[16]>(found) - tbNames) : -1;
}

// The longest file name a table has: seven letters, the "v", a suffix.
constexpr size_t TB_LONGEST_FILE_NAME = 8 + 5;

// Where the "info string" lines of the TB_init running go; null drops them.
FILE* tbInfo = stdout;

// An entry counts if the part before its last dot is a known name and the rest is one of the
// suffixes: KQvK.rtbw has stem 4 and kind 0.
void list_directories() {
  for (auto& dirs : tbFirstDir) dirs[0] = dirs[1] = dirs[2] = -1;
  for (int i = 0; i < tbDirCount; i++) {
    // The system opens no path longer than this, so the files could never be used.
    if (strlen(tbDirs[i]) + 1 + TB_LONGEST_FILE_NAME >= PATH_MAX) {
      if (tbInfo) fprintf(tbInfo, "info string Tablebase directory path too long: %s\n", tbDirs[i]);
      continue;
    }
    DIR* dir = opendir(tbDirs[i]);
    if (!dir) continue;  // a missing directory contributes nothing
    while (const dirent* e = readdir(dir)) {
      const char* dot = strrchr(e->d_name, '.');
      size_t stem = dot ? size_t(dot - e->d_name) : 0;
      // Leaves room in name for the stem and its terminator; the longest table name has only eight
      // characters.
      if (!dot || stem >= sizeof tbNames[0]) continue;
      int kind = 0;
      while (kind < 3 && strcmp(dot, tbSuffix[kind])) kind++;
      if (kind == 3) continue;
      char name[16];
      memcpy(name, e->d_name, stem);
      name[stem] = 0;
      int index = name_index(name);
      // Directories are read in path order, so an index already set belongs to an earlier
      // directory and wins.
      if (index < 0 || tbFirstDir[index][kind] >= 0) continue;
      // Only regular files (links followed): a FIFO or a directory of that name is no table.
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        tbFirstDir[index][kind] = i;
    }
    closedir(dir);
  }
}

}  // namespace

// Returns a descriptor that the caller must close, or -1. A file that no directory listed during
// TB_init is not looked for, since its first directory is -1.
int tb_open_file(const char* name, int kind) {
  int index = name_index(name);
  if (index < 0) return -1;
  char path[PATH_MAX];
  // From the first directory that listed the file; should it not open there, later ones.
  for (int i = tbFirstDir[index][kind]; i >= 0 && i < tbDirCount; i++) {
    int n = snprintf(path, sizeof path, "%s/%s%s", tbDirs[i], name, tbSuffix[kind]);
    // A truncated path could name a different file, so it is skipped.
    if (n < 0 || n >= int(sizeof path)) continue;
    int fd = open_file(path);
    if (fd != -1) return fd;
  }
  return -1;
}

namespace {

void report_incomplete(const char* name, const char* suffix) {
  // The format string supplies the dot, so the suffix is printed from its second character.
  fprintf(stderr, "Incomplete tablebase file %s.%s\n", name, suffix + 1);
  if (tbInfo) {
    fprintf(tbInfo, "info string Incomplete tablebase file %s.%s\n", name, suffix + 1);
    fflush(tbInfo);
  }
}

// Whether the file of this kind exists with a plausible size; reports a bad size.
bool find_file(const char* name, int kind) {
  int fd = tb_open_file(name, kind);
  if (fd == -1) return false;
  uint64_t size = file_size(fd);
  close_file(fd);
  // Sizes of 80 or 144 bytes pass, 128 does not. A bad DTM or DTZ file only clears that kind's
  // flag, while init_tb drops the whole table for a bad WDL file.
  if (size % 64 != 16) {
    report_incomplete(name, tbSuffix[kind]);
    return false;
  }
  return true;
}

void tb_hash_insert(Key key, TbRecord* record) {
  // The top bits of the key choose the first slot; tb_hash_find must start and step in the same
  // way.
  int i = int(key >> (64 - TB_HASH_BITS));
  while (tbHash[i].record.load(std::memory_order_relaxed)) i = (i + 1) & (TB_HASH_SIZE - 1);
  tbHash[i].key = key;
  tbHash[i].record.store(record, std::memory_order_relaxed);
}

// The WDL file decides: without it the name gets no record, even if DTM or DTZ files exist.
void init_tb(const char* name) {
  int fd = tb_open_file(name, KIND_WDL);
  if (fd == -1) return;
  uint64_t size = file_size(fd);
  close_file(fd);
  if (size % 64 != 16) {
    report_incomplete(name, tbSuffix[KIND_WDL]);
    return;
  }

  // Counts by piece code, where adding 8 gives the side after the "v". KQvKR yields one queen and
  // one king below 8, one rook and one king from 8 on.
  int pcs[16] = {};
  int color = 0;
  for (const char* s = name; *s; s++) {
    if (*s == 'v') {
      color = 8;
      continue;
    }
    for (int pt = PAWN; pt <= KING; pt++)
      if (*s == PieceToChar[pt]) pcs[pt | color]++;
  }

  // key2 is the key of the same material with colours swapped. Equal sums, as for KRvKR, mean that
  // both sides hold the same pieces.
  Key key = 0, key2 = 0;
  int total = 0;
  for (int pc = 0; pc < 16; pc++) {
    key += matKey[pc] * uint64_t(pcs[pc]);
    key2 += matKey[pc ^ 8] * uint64_t(pcs[pc]);
    total += pcs[pc];
  }

  bool hasPawns = pcs[W_PAWN] || pcs[B_PAWN];
  TbRecord* r = hasPawns ? static_cast<TbRecord*>(&tbPawnRecords[tbPawnRecordCount++])
                         : static_cast<TbRecord*>(&tbPieceRecords[tbPieceRecordCount++]);
  r->hasPawns = hasPawns;
  r->key = key;
  r->isSymmetric = key == key2;
  r->totalPieces = uint8_t(total);
  r->dtmLossesOnly = false;
  tbNumWdl++;

  r->hasDtm = find_file(name, KIND_DTM);
  tbNumDtm += r->hasDtm;
  r->hasDtz = find_file(name, KIND_DTZ);
  tbNumDtz += r->hasDtz;

  if (total > TB_MaxCardinality) TB_MaxCardinality = total;
  if (r->hasDtm && total > TB_MaxCardinalityDTM) TB_MaxCardinalityDTM = total;

  // Records are reused when the path changes, so each kind starts out as not loaded.
  for (int k = 0; k < 3; k++) {
    r->ready[k].store(0, std::memory_order_relaxed);
    r->data[k] = nullptr;
    r->mapLength[k] = 0;
  }

  if (hasPawns) {
    // KPPvKP has w = 2 and b = 1 and is swapped to {1, 2}; KQvKP has w = 0 and b = 1 and becomes
    // {1, 0}.
    int w = pcs[W_PAWN], b = pcs[B_PAWN];
    // The leading colour has the smaller non-zero number of pawns, the first-listed on a tie.
    if (b > 0 && (w == 0 || b < w)) {
      int tmp = w;
      w = b;
      b = tmp;
    }
    r->pawnCount[0] = uint8_t(w);
    r->pawnCount[1] = uint8_t(b);
  } else {
    // Each king is a single, so the count is at least 2. It is exactly 2 when every other piece
    // type present occurs more than once: KQQvK gives 2, KQvK gives 3.
    int singles = 0;
    for (int pc = 0; pc < 16; pc++) singles += pcs[pc] == 1;
    r->kingPairEncoding = singles == 2;
  }

  // Both colourings lead to one record; lookup compares the position's key with r->key to learn
  // whether to flip. A symmetric table has one key and is entered once.
  tb_hash_insert(key, r);
  if (key2 != key) tb_hash_insert(key2, r);
}

// Every combination of three to seven pieces, each once, the stronger side first.
void enumerate_names(void (*visit)(const char*)) {
  // The buffer is reused for each name, so a visitor that keeps a name must copy it, as add_name
  // does.
  char s[16];
  const char* L = PieceLetters;
  for (int x = 0; x < 5; x++) {
    snprintf(s, 16, "K%cvK", L[x]);
    visit(s);
  }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++) {
      snprintf(s, 16, "K%cvK%c", L[x], L[y]);
      visit(s);
    }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++) {
      snprintf(s, 16, "K%c%cvK", L[x], L[y]);
      visit(s);
    }
  // With unequal piece counts the sides cannot trade places, so z runs over all letters.
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = 0; z < 5; z++) {
        snprintf(s, 16, "K%c%cvK%c", L[x], L[y], L[z]);
        visit(s);
      }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++) {
        snprintf(s, 16, "K%c%c%cvK", L[x], L[y], L[z]);
        visit(s);
      }
  // With equal counts, w starts at y when z equals x, which leaves out mirrored pairs: KQQvKQR is
  // listed, KQRvKQQ is not.
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = x; z < 5; z++)
        for (int w = (z == x ? y : z); w < 5; w++) {
          snprintf(s, 16, "K%c%cvK%c%c", L[x], L[y], L[z], L[w]);
          visit(s);
        }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++)
        for (int w = 0; w < 5; w++) {
          snprintf(s, 16, "K%c%c%cvK%c", L[x], L[y], L[z], L[w]);
          visit(s);
        }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++)
        for (int w = z; w < 5; w++) {
          snprintf(s, 16, "K%c%c%c%cvK", L[x], L[y], L[z], L[w]);
          visit(s);
        }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++)
        for (int w = z; w < 5; w++)
          for (int v = w; v < 5; v++) {
            snprintf(s, 16, "K%c%c%c%c%cvK", L[x], L[y], L[z], L[w], L[v]);
            visit(s);
          }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++)
        for (int w = z; w < 5; w++)
          for (int v = 0; v < 5; v++) {
            snprintf(s, 16, "K%c%c%c%cvK%c", L[x], L[y], L[z], L[w], L[v]);
            visit(s);
          }
  for (int x = 0; x < 5; x++)
    for (int y = x; y < 5; y++)
      for (int z = y; z < 5; z++)
        for (int w = 0; w < 5; w++)
          for (int v = w; v < 5; v++) {
            snprintf(s, 16, "K%c%c%cvK%c%c", L[x], L[y], L[z], L[w], L[v]);
            visit(s);
          }
}

}  // namespace

void TB_enumerate_names(void (*visit)(const char*)) { enumerate_names(visit); }

// For an absent key this returns a free slot rather than null, so callers must test the slot's
// record.
TbHashSlot* tb_hash_find(Key key) {
  int i = int(key >> (64 - TB_HASH_BITS));
  while (tbHash[i].key != key && tbHash[i].key != 0) i = (i + 1) & (TB_HASH_SIZE - 1);
  return &tbHash[i];
}

// Only kinds marked ready hold a mapping and decoders. Clearing the flag last leaves the kind in
// the state init_tb gave it.
void free_tb_entry(TbRecord* r) {
  for (int kind = 0; kind < 3; kind++) {
    if (!r->ready[kind].load(std::memory_order_relaxed)) continue;
    unmap_file(const_cast<uint8_t*>(r->data[kind]), r->mapLength[kind]);
    r->data[kind] = nullptr;
    r->mapLength[kind] = 0;
    free_decoders(r, kind);
    r->ready[kind].store(0, std::memory_order_relaxed);
  }
}

void TB_init(const char* path, FILE* info) {
  tbInfo = info;
  if (!indexTablesBuilt) {
    tb_index_init();
    enumerate_names(add_name);
    qsort(tbNames, size_t(tbNameCount), sizeof tbNames[0], compare_names);
    indexTablesBuilt = true;
  }

  if (tbPathCopy) {
    free(tbPathCopy);
    free(tbDirs);
    tbPathCopy = nullptr;
    tbDirs = nullptr;
    tbDirCount = 0;
    for (int i = 0; i < tbPieceRecordCount; i++) free_tb_entry(&tbPieceRecords[i]);
    for (int i = 0; i < tbPawnRecordCount; i++) free_tb_entry(&tbPawnRecords[i]);
  }

  // The counts bound the release loops above, so they may be zeroed only after those have run.
  tbPieceRecordCount = tbPawnRecordCount = 0;
  tbNumWdl = tbNumDtm = tbNumDtz = 0;
  TB_MaxCardinality = TB_MaxCardinalityDTM = 0;

  if (!path || !*path || !strcmp(path, "<empty>")) return;

  tbPathCopy = strdup(path);
  if (!tbPathCopy) {
    fprintf(stderr, "Out of memory.\n");
    exit(1);
  }
  // The first pass counts the non-empty parts, so that "a::b" gives 2 and tbDirs can be allocated
  // at its final size.
  int count = 0;
  for (char* s = tbPathCopy; *s;) {
    while (*s == ':') s++;
    if (!*s) break;
    count++;
    while (*s && *s != ':') s++;
  }
  // A path made only of colons gives count 0; asking for one entry avoids a zero-size malloc,
  // whose null result would look like lack of memory.
  tbDirs = static_cast<char**>(malloc(sizeof(char*) * size_t(count > 0 ? count : 1)));
  if (!tbDirs) {
    fprintf(stderr, "Out of memory.\n");
    exit(1);
  }
  // The second pass turns each colon into a terminator, so the directories become strings inside
  // tbPathCopy.
  for (char* s = tbPathCopy; *s;) {
    if (*s == ':') {
      *s++ = 0;
      continue;
    }
    tbDirs[tbDirCount++] = s;
    while (*s && *s != ':') s++;
  }

  // Allocated at full size once and kept across path changes, so record addresses stay valid until
  // TB_free.
  if (!tbPieceRecords) {
    tbPieceRecords = new (std::nothrow) TbPieceRecord[TB_MAX_PIECE_RECORDS]();
    tbPawnRecords = new (std::nothrow) TbPawnRecord[TB_MAX_PAWN_RECORDS]();
    if (!tbPieceRecords || !tbPawnRecords) {
      fprintf(stderr, "Out of memory.\n");
      exit(1);
    }
  }

  for (auto& slot : tbHash) {
    slot.key = 0;
    slot.record.store(nullptr, std::memory_order_relaxed);
  }

  // Must come before init_tb runs, because tb_open_file relies on tbFirstDir.
  list_directories();
  enumerate_names(init_tb);

  if (tbInfo) {
    fprintf(tbInfo, "info string Found %d WDL, %d DTM and %d DTZ tablebase files.\n", tbNumWdl,
            tbNumDtm, tbNumDtz);
    fflush(tbInfo);
  }
}

// The records and hash slots stay, with their kinds marked as not loaded.
void TB_release() {
  for (int i = 0; i < tbPieceRecordCount; i++) free_tb_entry(&tbPieceRecords[i]);
  for (int i = 0; i < tbPawnRecordCount; i++) free_tb_entry(&tbPawnRecords[i]);
}

void TB_free() {
  // Unmaps the files and frees the path while the records still exist. The null pointers set below
  // let a later TB_init allocate new arrays.
  TB_init("");
  delete[] tbPieceRecords;
  delete[] tbPawnRecords;
  tbPieceRecords = nullptr;
  tbPawnRecords = nullptr;
}
