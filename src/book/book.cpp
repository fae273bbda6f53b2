// Placeholder until the book lands: no book is ever loaded.
#include "book/book.h"

void pb_init(const char*) {}
void pb_free() {}
Move pb_probe(Pos*) { return MOVE_NONE; }
void pb_set_best_book_move(int) {}
void pb_set_book_depth(int) {}
