// Identification texts and line input.
#include <cstdio>
#include <cstdlib>

#include "command/uci.h"

// Prints the texts that name the engine and its build, and reads input lines of varying length.
// The build text is put together by the preprocessor: macros become string literals according to
// what the compiler predefines, and print_compiler_info joins them. uci_getline is independent of
// both and works on a buffer that the caller keeps.
void print_engine_info(bool forUci) {
  printf("Vantelo %s", "12");
  printf("%s%s%s%s\n", " 64", " POPCNT", " NUMA",
         forUci ? "\nid author the Vantelo developers" : " by the Vantelo developers");
  fflush(stdout);
}

// The texts below describe the build that is actually made.
#define VANTELO_STR2(x) #x
// The extra level lets the argument expand before # quotes it: with __GNUC__ as 13 this gives
// "13", while VANTELO_STR2 alone would give "__GNUC__".
#define VANTELO_STR(x) VANTELO_STR2(x)

#if defined(__clang__)
// Clang defines __GNUC__ as well, so it has to be tested before GCC.
#define VANTELO_COMPILER                                                                    \
  "clang++ " VANTELO_STR(__clang_major__) "." VANTELO_STR(__clang_minor__) "." VANTELO_STR( \
      __clang_patchlevel__)
#elif defined(__GNUC__)
#define VANTELO_COMPILER                                                               \
  "g++ (GNUC) " VANTELO_STR(__GNUC__) "." VANTELO_STR(__GNUC_MINOR__) "." VANTELO_STR( \
      __GNUC_PATCHLEVEL__)
#else
#define VANTELO_COMPILER "unknown compiler"
#endif

#if defined(__linux__)
#define VANTELO_OS "Linux"
#elif defined(__APPLE__)
#define VANTELO_OS "Apple"
#elif defined(__FreeBSD__)
#define VANTELO_OS "FreeBSD"
#else
#define VANTELO_OS "unknown system"
#endif

#if defined(__x86_64__)
#define VANTELO_CPU " x86-64"
#elif defined(__aarch64__)
#define VANTELO_CPU " arm64"
#else
#define VANTELO_CPU ""
#endif

#if defined(__POPCNT__) || defined(__aarch64__)
#define VANTELO_POPCNT " POPCNT"
#else
#define VANTELO_POPCNT ""
#endif
#if defined(__BMI2__)
#define VANTELO_BMI2 " BMI2"
#else
#define VANTELO_BMI2 ""
#endif
#if defined(__AVX2__)
#define VANTELO_AVX2 " AVX2"
#else
#define VANTELO_AVX2 ""
#endif
#if defined(__SSE4_1__)
#define VANTELO_SSE41 " SSE41"
#else
#define VANTELO_SSE41 ""
#endif
#if defined(__ARM_NEON)
#define VANTELO_NEON " NEON"
#else
#define VANTELO_NEON ""
#endif
#if defined(NDEBUG) || defined(__OPTIMIZE__)
#define VANTELO_OPT " optimised"
#else
#define VANTELO_OPT ""
#endif

void print_compiler_info() {
  // Adjacent literals merge at compile time, so each macro used here must expand to a literal even
  // where the feature is absent.
  puts("\nCompiled by " VANTELO_COMPILER " on " VANTELO_OS VANTELO_CPU
       "\nCompilation settings include: 64bit" VANTELO_POPCNT VANTELO_BMI2 VANTELO_AVX2
           VANTELO_SSE41 VANTELO_NEON VANTELO_OPT "\n__VERSION__ macro expands to: " __VERSION__
       "\n");
  fflush(stdout);
}

// The newline is stored and counted, so a blank line returns 1 and 0 means that nothing was left
// to read. The caller frees the buffer, after a 0 too.
size_t uci_getline(char** line, size_t* capacity, FILE* stream) {
  if (*capacity == 0 || !*line) {
    free(*line);
    *capacity = 100;
    *line = static_cast<char*>(malloc(*capacity));
    if (!*line) {
      fputs("Out of memory.\n", stdout);
      exit(1);
    }
  }
  size_t i = 0;
  int c;
  while ((c = getc(stream)) != EOF) {
    (*line)[i] = char(c);
    // Growing as soon as the last byte is filled keeps room for the terminator: at capacity 100
    // and i = 99 the buffer becomes 200 bytes.
    if (i == *capacity - 1) {
      // Grows by at least 100 bytes, geometrically for long lines.
      size_t grown = i + 101 > 2 * *capacity ? i + 101 : 2 * *capacity;
      char* p = static_cast<char*>(realloc(*line, grown));
      if (!p) {
        fputs("Out of memory.\n", stdout);
        exit(1);
      }
      *line = p;
      *capacity = grown;
    }
    i++;
    if (c == '\n') break;
  }
  (*line)[i] = 0;
  return i;
}
