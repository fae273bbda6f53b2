// Probes positions given on the command line: tb_probe <directories> <fen>...
// Prints the WDL, DTZ and DTM values with their success flags, and those of every legal move.
#include <cstdio>
#include <memory>

#include "command/startup.h"
#include "command/uci.h"
#include "movegen/movegen.h"
#include "tablebases/tbprobe.h"
#include "tool_args.h"

namespace {

const char USAGE[] =
    "usage: tb_probe <directories> <fen>...\n"
    "Prints the WDL, DTZ and DTM values of each position and of every legal move; positions\n"
    "with castling rights are refused (the tables hold none).\n";

}  // namespace

int main(int argc, char** argv) {
  if (tool_help(argc, argv, USAGE)) return 0;
  if (argc < 3) {
    fputs(USAGE, stderr);
    return 1;
  }
  tables_init();
  TB_init(argv[1]);
  std::unique_ptr<PlyRecord[]> stack(new PlyRecord[400]());
  std::unique_ptr<ScoredMove[]> buffer(new ScoredMove[10000]());
  int status = 0;
  for (int i = 2; i < argc; i++) {
    Pos pos{};
    pos.st = stack.get() + 100;
    // Positions the engine would refuse cannot be indexed or searched.
    if (const char* problem = position_set_fen(&pos, argv[i], false)) {
      fprintf(stderr, "%s\n  Invalid FEN: %s\n", argv[i], problem);
      status = 1;
      continue;
    }
    // The tables know no castling: their values would belong to the position without the
    // rights, so such positions are refused, as the search never probes them.
    if (castling_rights(&pos)) {
      fprintf(stderr, "%s\n  Not in the tablebases: the position has castling rights\n", argv[i]);
      status = 1;
      continue;
    }
    pos.st[-1].endMoves = buffer.get();
    pos.moveBuffer = buffer.get();
    int s1, s2, s3 = 0;
    int wdl = TB_probe_wdl(&pos, &s1);
    int dtz = TB_probe_dtz(&pos, &s2);
    Value dtm = s1 && wdl ? TB_probe_dtm(&pos, wdl, &s3) : 0;
    printf("%s\n  wdl %d (%d)  dtz %d (%d)  dtm %d (%d)\n", argv[i], wdl, s1, dtz, s2, dtm, s3);
    ScoredMove* end = generate_legal(&pos, buffer.get());
    pos.st->endMoves = end;
    for (ScoredMove* m = buffer.get(); m < end; m++) {
      do_move(&pos, m->move, gives_check(&pos, pos.st, m->move));
      int w = TB_probe_wdl(&pos, &s1);
      int d = TB_probe_dtz(&pos, &s2);
      undo_move(&pos, m->move);
      printf("    %c%c%c%c  wdl %d (%d)  dtz %d (%d)\n", 'a' + file_of(from_sq(m->move)),
             '1' + rank_of(from_sq(m->move)), 'a' + file_of(to_sq(m->move)),
             '1' + rank_of(to_sq(m->move)), w, s1, d, s2);
    }
  }
  TB_free();
  return status;
}
