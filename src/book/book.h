// Polyglot opening book.
#pragma once

#include "board/position.h"

void pb_init(const char* bookFile);
void pb_free();
Move pb_probe(Pos* pos);
void pb_set_best_book_move(int value);
void pb_set_book_depth(int value);
