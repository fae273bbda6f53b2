#pragma once

// Builds every static table of the engine, in start-up order: piece-square tables, bitboards,
// Zobrist keys and cuckoo tables, the KPK bitbase and the endgame function table.
void tables_init();
