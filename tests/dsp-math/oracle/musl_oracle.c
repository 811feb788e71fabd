/* Evaluates musl libm itself on a file of input pairs, for bit-exact comparison.
 *
 * Usage: musl_oracle ROUTINE INPUT OUTPUT
 * INPUT holds pairs of little-endian doubles (a, b); OUTPUT receives one double per pair:
 * ROUTINE(a) for sin, cos, tan, asin and cbrt, and scalbn(a, (int)b) for scalbn.
 * Built with musl-gcc and linked statically so that musl's libm, not the system's, runs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double apply(const char *routine, double a, double b) {
  if (strcmp(routine, "sin") == 0) return sin(a);
  if (strcmp(routine, "cos") == 0) return cos(a);
  if (strcmp(routine, "tan") == 0) return tan(a);
  if (strcmp(routine, "asin") == 0) return asin(a);
  if (strcmp(routine, "cbrt") == 0) return cbrt(a);
  return scalbn(a, (int)b);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: musl_oracle sin|cos|tan|asin|cbrt|scalbn INPUT OUTPUT\n");
    return 2;
  }
  const char *routine = argv[1];
  if (strcmp(routine, "sin") && strcmp(routine, "cos") && strcmp(routine, "tan") &&
      strcmp(routine, "asin") && strcmp(routine, "cbrt") && strcmp(routine, "scalbn")) {
    fprintf(stderr, "musl_oracle: unknown routine %s\n", routine);
    return 2;
  }
  FILE *in = fopen(argv[2], "rb");
  FILE *out = fopen(argv[3], "wb");
  if (!in || !out) {
    fprintf(stderr, "musl_oracle: cannot open the input or output file\n");
    return 1;
  }
  double pair[2];
  while (fread(pair, sizeof pair, 1, in) == 1) {
    double r = apply(routine, pair[0], pair[1]);
    if (fwrite(&r, sizeof r, 1, out) != 1) {
      fprintf(stderr, "musl_oracle: write failed\n");
      return 1;
    }
  }
  if (ferror(in) || fclose(out) != 0) {
    fprintf(stderr, "musl_oracle: i/o error\n");
    return 1;
  }
  fclose(in);
  return 0;
}
