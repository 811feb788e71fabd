/* Evaluates musl libm itself on a file of input records, for bit-exact comparison.
 *
 * Usage: musl_oracle ROUTINE INPUT OUTPUT
 * INPUT and OUTPUT hold little-endian doubles, in records whose width depends on ROUTINE:
 *   sin, cos, tan, asin, cbrt  (a, unused)            -> f(a)
 *   scalbn                     (x, n)                 -> scalbn(x, (int)n)
 *   rem_pio2                   (x, unused)            -> (n, y0, y1)
 *   k_tan                      (x, y, odd)            -> __tan(x, y, (int)odd)
 *   rem_pio2_large             (x0, x1, x2, e0, nx, prec) -> (n, y0, y1, y2)
 * Built with musl-gcc and linked statically so that musl's libm, not the system's, runs. The
 * reduction and tangent kernels are musl's internal functions, reachable in a static link. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int __rem_pio2(double x, double *y);
int __rem_pio2_large(double *x, double *y, int e0, int nx, int prec);
double __tan(double x, double y, int odd);

enum { MAX_WIDTH = 6 };

struct routine {
  const char *name;
  int in_width;
  int out_width;
};

static const struct routine routines[] = {
    {"sin", 2, 1},      {"cos", 2, 1},   {"tan", 2, 1},      {"asin", 2, 1},
    {"cbrt", 2, 1},     {"scalbn", 2, 1}, {"rem_pio2", 2, 3}, {"k_tan", 3, 1},
    {"rem_pio2_large", 6, 4},
};

static void apply(const char *name, const double *in, double *out) {
  if (strcmp(name, "sin") == 0) {
    out[0] = sin(in[0]);
  } else if (strcmp(name, "cos") == 0) {
    out[0] = cos(in[0]);
  } else if (strcmp(name, "tan") == 0) {
    out[0] = tan(in[0]);
  } else if (strcmp(name, "asin") == 0) {
    out[0] = asin(in[0]);
  } else if (strcmp(name, "cbrt") == 0) {
    out[0] = cbrt(in[0]);
  } else if (strcmp(name, "scalbn") == 0) {
    out[0] = scalbn(in[0], (int)in[1]);
  } else if (strcmp(name, "rem_pio2") == 0) {
    double y[2];
    int n = __rem_pio2(in[0], y);
    out[0] = n;
    out[1] = y[0];
    out[2] = y[1];
  } else if (strcmp(name, "k_tan") == 0) {
    out[0] = __tan(in[0], in[1], (int)in[2]);
  } else {
    double x[3] = {in[0], in[1], in[2]};
    double y[3] = {0.0, 0.0, 0.0};
    int n = __rem_pio2_large(x, y, (int)in[3], (int)in[4], (int)in[5]);
    out[0] = n;
    out[1] = y[0];
    out[2] = y[1];
    out[3] = y[2];
  }
}

int main(int argc, char **argv) {
  const struct routine *routine = NULL;
  if (argc == 4) {
    for (size_t i = 0; i < sizeof routines / sizeof routines[0]; i++) {
      if (strcmp(argv[1], routines[i].name) == 0) routine = &routines[i];
    }
  }
  if (!routine) {
    fprintf(stderr, "usage: musl_oracle ROUTINE INPUT OUTPUT (unknown or missing routine)\n");
    return 2;
  }
  FILE *in = fopen(argv[2], "rb");
  FILE *out = fopen(argv[3], "wb");
  if (!in || !out) {
    fprintf(stderr, "musl_oracle: cannot open the input or output file\n");
    return 1;
  }
  double record[MAX_WIDTH];
  double result[MAX_WIDTH];
  while (fread(record, sizeof(double), (size_t)routine->in_width, in) ==
         (size_t)routine->in_width) {
    apply(routine->name, record, result);
    if (fwrite(result, sizeof(double), (size_t)routine->out_width, out) !=
        (size_t)routine->out_width) {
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
