// Multi-precision reduction modulo π/2 for huge arguments (the fdlibm/musl kernel).
//
// The argument arrives as nx 24-bit integer pieces x[i] × 2^(e0 - 24 i). It is multiplied by
// just enough 24-bit digits of 2/π to fix the quadrant and 53 (or more) bits of the fraction:
// the digits that would only produce multiples of 4 are skipped, and more digits are pulled
// in whenever the fraction cancels to zero. The fraction is then multiplied by π/2, held in
// 24-bit pieces, and compressed into y[].
#include <cstdint>

#include "orvella/airwindows/math.h"
#include "two_over_pi.h"

namespace orvella::airwindows::math {

namespace {

// Number of 2/π terms beyond the argument's pieces for each precision: 24, 53, 64, 113 bits.
constexpr int kInitialTerms[] = {3, 4, 4, 6};

// π/2 in 24-bit pieces.
constexpr double kPiO2Pieces[] = {
    1.57079625129699707031e+00, 7.54978941586159635335e-08, 5.39030252995776476554e-15,
    3.28200341580791294123e-22, 1.27065575308067607349e-29, 1.22933308981111328932e-36,
    2.73370053816464559624e-44, 2.16741683877804819444e-51,
};

// floor for the non-negative values of modest size that occur here; exact, without libm.
double floor_exact(double v) noexcept {
  if (!(v != 0.0 && v > -0x1p52 && v < 0x1p52)) return v;
  const double t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1.0 : t;
}

}  // namespace

int rem_pio2_large(const double* x, double* y, int e0, int nx, int prec) noexcept {
  using detail::kTwoOverPi;
  std::int32_t iq[20];
  double f[20], fq[20] = {}, q[20];

  const int jk = kInitialTerms[prec];
  const int jp = jk;

  // jv: first digit of 2/π that matters; q0: the scale of the product's lowest piece (< 3).
  const int jx = nx - 1;
  int jv = (e0 - 3) / 24;
  if (jv < 0) jv = 0;
  int q0 = e0 - 24 * (jv + 1);

  // f[0..jx+jk] = kTwoOverPi[jv-jx .. jv+jk], zero before the table starts.
  int j = jv - jx;
  const int m = jx + jk;
  for (int i = 0; i <= m; i++, j++) f[i] = j < 0 ? 0.0 : static_cast<double>(kTwoOverPi[j]);

  for (int i = 0; i <= jk; i++) {
    double fw = 0.0;
    for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
    q[i] = fw;
  }

  int jz = jk;
  int n = 0;
  int ih = 0;
  double z = 0.0;
  for (;;) {
    // Distil q[] into 24-bit integers iq[], lowest piece first.
    int i = 0;
    z = q[jz];
    for (j = jz; j > 0; i++, j--) {
      const double fw = static_cast<double>(static_cast<std::int32_t>(0x1p-24 * z));
      iq[i] = static_cast<std::int32_t>(z - 0x1p24 * fw);
      z = q[j - 1] + fw;
    }

    // The integer part modulo 8 is the quadrant.
    z = scalbn(z, q0);
    z -= 8.0 * floor_exact(z * 0.125);
    n = static_cast<std::int32_t>(z);
    z -= static_cast<double>(n);
    ih = 0;
    if (q0 > 0) {  // iq[jz-1] holds integer bits as well
      i = iq[jz - 1] >> (24 - q0);
      n += i;
      iq[jz - 1] -= i << (24 - q0);
      ih = iq[jz - 1] >> (23 - q0);
    } else if (q0 == 0) {
      ih = iq[jz - 1] >> 23;
    } else if (z >= 0.5) {
      ih = 2;
    }

    if (ih > 0) {  // fraction > 0.5: take 1 - fraction and the next quadrant
      n += 1;
      int carry = 0;
      for (i = 0; i < jz; i++) {
        j = iq[i];
        if (carry == 0) {
          if (j != 0) {
            carry = 1;
            iq[i] = 0x1000000 - j;
          }
        } else {
          iq[i] = 0xffffff - j;
        }
      }
      if (q0 > 0) {  // rare: clear the integer bits again
        switch (q0) {
          case 1: iq[jz - 1] &= 0x7fffff; break;
          case 2: iq[jz - 1] &= 0x3fffff; break;
        }
      }
      if (ih == 2) {
        z = 1.0 - z;
        if (carry != 0) z -= scalbn(1.0, q0);
      }
    }

    // A fraction that cancelled to zero in every piece needs more digits of 2/π.
    if (z == 0.0) {
      j = 0;
      for (i = jz - 1; i >= jk; i--) j |= iq[i];
      if (j == 0) {
        int k = 1;
        while (iq[jk - k] == 0) k++;  // number of further terms needed
        for (i = jz + 1; i <= jz + k; i++) {
          f[jx + i] = static_cast<double>(kTwoOverPi[jv + i]);
          double fw = 0.0;
          for (j = 0; j <= jx; j++) fw += x[j] * f[jx + i - j];
          q[i] = fw;
        }
        jz += k;
        continue;
      }
    }
    break;
  }

  // Drop zero pieces at the low end, or split the remaining fraction into 24-bit pieces.
  if (z == 0.0) {
    jz -= 1;
    q0 -= 24;
    while (iq[jz] == 0) {
      jz--;
      q0 -= 24;
    }
  } else {
    z = scalbn(z, -q0);
    if (z >= 0x1p24) {
      const double fw = static_cast<double>(static_cast<std::int32_t>(0x1p-24 * z));
      iq[jz] = static_cast<std::int32_t>(z - 0x1p24 * fw);
      jz += 1;
      q0 += 24;
      iq[jz] = static_cast<std::int32_t>(fw);
    } else {
      iq[jz] = static_cast<std::int32_t>(z);
    }
  }

  // The integer pieces as floating-point values.
  double fw = scalbn(1.0, q0);
  for (int i = jz; i >= 0; i--) {
    q[i] = fw * static_cast<double>(iq[i]);
    fw *= 0x1p-24;
  }

  // fq[] = π/2 × q[], summed along anti-diagonals.
  for (int i = jz; i >= 0; i--) {
    fw = 0.0;
    for (int k = 0; k <= jp && k <= jz - i; k++) fw += kPiO2Pieces[k] * q[i + k];
    fq[jz - i] = fw;
  }

  // Compress fq[] into the requested number of result words.
  switch (prec) {
    case 0:
      fw = 0.0;
      for (int i = jz; i >= 0; i--) fw += fq[i];
      y[0] = ih == 0 ? fw : -fw;
      break;
    case 1:
    case 2:
      fw = 0.0;
      for (int i = jz; i >= 0; i--) fw += fq[i];
      y[0] = ih == 0 ? fw : -fw;
      fw = fq[0] - fw;
      for (int i = 1; i <= jz; i++) fw += fq[i];
      y[1] = ih == 0 ? fw : -fw;
      break;
    case 3:
      for (int i = jz; i > 0; i--) {
        fw = fq[i - 1] + fq[i];
        fq[i] += fq[i - 1] - fw;
        fq[i - 1] = fw;
      }
      for (int i = jz; i > 1; i--) {
        fw = fq[i - 1] + fq[i];
        fq[i] += fq[i - 1] - fw;
        fq[i - 1] = fw;
      }
      fw = 0.0;
      for (int i = jz; i >= 2; i--) fw += fq[i];
      if (ih == 0) {
        y[0] = fq[0];
        y[1] = fq[1];
        y[2] = fw;
      } else {
        y[0] = -fq[0];
        y[1] = -fq[1];
        y[2] = -fw;
      }
      break;
  }
  return n & 7;
}

}  // namespace orvella::airwindows::math
