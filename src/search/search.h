// The search: clearing its state and starting a search of the command loop's position.
#pragma once

#include "board/position.h"

void search_init();
void search_clear();
void start_thinking(Pos* pos, bool ponder);
void mainthread_search();
void thread_search(Pos* pos);
