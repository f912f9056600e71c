// A simple C program's pass over a file: reads it in blocks of 1 MiB and sums
// its bytes. read_bench runs it as a command, beside zorpa-db export, so that
// both pay a process's start; it prints the sum so that the pass is made.
//   sum_pass FILE
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage : sum_pass FICHIER\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  static unsigned char block[1 << 20];
  uint64_t sum = 0;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    for (size_t i = 0; i < n; ++i) sum += block[i];
  std::fclose(f);
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
