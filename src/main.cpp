#include "book/book.h"
#include "command/options.h"
#include "command/startup.h"
#include "command/uci.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"

int main(int argc, char** argv) {
  print_engine_info(false);
  tables_init();
  threads_init();
  options_init();
  // No table exists yet, so this only marks the clear as pending.
  request_search_clear();

  uci_loop(argc, argv);

  threads_exit();
  TB_free();
  options_free();
  tt_free();
  pb_free();
  return 0;
}
