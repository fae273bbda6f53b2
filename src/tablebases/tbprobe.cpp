// Placeholder until the tablebases land: no table is ever found.
#include "tablebases/tbprobe.h"

int TB_MaxCardinality = 0, TB_MaxCardinalityDTM = 0;
int TB_Cardinality = 0, TB_CardinalityDTM = 0;

void TB_init(const char*) {}
void TB_release() {}
void TB_free() {}
int TB_probe_wdl(Pos*, int* success) { *success = 0; return 0; }
int TB_probe_dtz(Pos*, int* success) { *success = 0; return 0; }
Value TB_probe_dtm(Pos*, int, int* success) { *success = 0; return VALUE_ZERO; }
