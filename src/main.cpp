#include "command/startup.h"

int main(int argc, char** argv) {
  tables_init();
  return 0;
}
