#!/bin/sh
# The processors must repeat bit for bit on every platform, so their code may not call the
# platform's mathematics library (square root excepted: IEEE 754 fixes its result). Given the
# engine's object files, fails when any processor object references a libm function.
set -eu
pattern='^(a?sin|a?cos|a?tan|atan2|sincos|pow|exp|exp2|exp10|expm1|log|log2|log10|log1p|sinh|cosh|tanh|cbrt|fmod|remainder|floor|ceil|trunc|round|lround|llround|rint|lrint|nearbyint|frexp|ldexp|scalbn|hypot|erf|erfc)[fl]?$'
checked=0
bad=0
for object in "$@"; do
    case "$object" in
        */dsp/airwindows/src/*) ;;
        *) continue ;;
    esac
    checked=$((checked + 1))
    found=$(nm -u --format=just-symbols "$object" | grep -E "$pattern" || true)
    if [ -n "$found" ]; then
        echo "$object calls the platform's mathematics library: $found"
        bad=1
    fi
done
if [ "$checked" -eq 0 ]; then
    echo "no processor object files given"
    exit 1
fi
echo "$checked processor object files checked"
exit $bad
