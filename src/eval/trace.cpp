// The "eval" console command: the classical terms and the three evaluations.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/trace.h"

namespace {

const char* const TermNames[TERM_COUNT] = {
    "Material", "Imbalance",   "Pawns",   "Knights", "Bishops", "Rooks",    "Queens",
    "Mobility", "King safety", "Threats", "Passed",  "Space",   "Winnable", "Total"};

// Values are shown in pawns of the end-game pawn value.
double to_pawns(Value v) { return double(v) / double(int(PawnValueEg)); }

void append(std::string& out, const char* fmt, double a, double b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  out += buf;
}

void append_term(std::string& out, int t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%13s |", TermNames[t]);
  out += buf;
  Score w = evalTrace.scores[t][WHITE], b = evalTrace.scores[t][BLACK];
  if (evalTrace.perColour[t]) {
    append(out, " %5.2f %5.2f |", to_pawns(mg_value(w)), to_pawns(eg_value(w)));
    append(out, " %5.2f %5.2f |", to_pawns(mg_value(b)), to_pawns(eg_value(b)));
    w -= b;
  } else {
    out += "  ----  ---- |  ----  ---- |";
  }
  append(out, " %5.2f %5.2f\n", to_pawns(mg_value(w)), to_pawns(eg_value(w)));
}

const char* mode_name(int mode) {
  return mode == EVAL_PURE ? "pure NNUE" : mode == EVAL_HYBRID ? "hybrid" : "classical";
}

}  // namespace

void print_eval(Pos* pos) {
  // The command loop's position has no tables of its own; fresh ones also keep the breakdown
  // independent of anything cached before.
  MaterialEntry* savedMaterial = pos->materialTable;
  PawnEntry* savedPawns = pos->pawnTable;
  Score savedContempt = pos->contempt;
  auto* material =
      static_cast<MaterialEntry*>(std::calloc(MATERIAL_TABLE_SIZE, sizeof(MaterialEntry)));
  auto* pawns = static_cast<PawnEntry*>(std::calloc(PAWN_TABLE_SIZE, sizeof(PawnEntry)));
  if (!material || !pawns) {
    std::free(material);
    std::free(pawns);
    std::printf("info string Out of memory for the evaluation tables.\n");
    std::fflush(stdout);
    return;
  }
  pos->materialTable = material;
  pos->pawnTable = pawns;
  pos->contempt = SCORE_ZERO;

  Value classicalValue = evaluate_classical_trace(pos);
  std::string out = "\n";
  // A partial table would mislead: an early exit is reported instead of the terms.
  if (evalTrace.exitTaken == EXIT_ENDGAME) {
    out += "Specialised endgame evaluation: no term breakdown.\n";
  } else if (evalTrace.exitTaken == EXIT_LAZY_FIRST) {
    out += "Lazy exit after material and pawns: no term breakdown.\n";
  } else if (evalTrace.exitTaken == EXIT_LAZY_SECOND) {
    out += "Lazy exit after passed pawns (threats and space skipped): no term breakdown.\n";
  } else {
    out +=
        "         Term |    White    |    Black    |    Total\n"
        "              |   MG    EG  |   MG    EG  |   MG    EG\n"
        " -------------+-------------+-------------+------------\n";
    for (int t = 0; t < TERM_COUNT; t++) {
      if (t == TERM_TOTAL) out += " -------------+-------------+-------------+------------\n";
      append_term(out, t);
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "\nPhase: %d/128, scale factor: %d/64\n", evalTrace.phase,
                  evalTrace.scaleFactor);
    out += buf;
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "\nClassical evaluation: %d\nNNUE evaluation: %d\n",
                classicalValue, nnue_value(pos));
  out += buf;
  std::snprintf(buf, sizeof buf, "Final evaluation: %d (%s)\n", evaluate(pos), mode_name(useNNUE));
  out += buf;

  pos->materialTable = savedMaterial;
  pos->pawnTable = savedPawns;
  pos->contempt = savedContempt;
  std::free(material);
  std::free(pawns);
  // One locked write, so that no other thread's line lands inside the breakdown.
  flockfile(stdout);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}
