#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a C program against it the way a user
# would: with pkg-config against liborvella.so (the program must then run without
# LD_LIBRARY_PATH), and against liborvella.a.
#
#   [CC=compiler] [CFLAGS=flags] installed_library.sh BUILD_DIR CLIENT_SOURCE
set -euo pipefail
build=$1 client=$2
cc=${CC:-cc}
read -r -a cflags <<<"${CFLAGS:-}"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name orvella.pc -path '*/pkgconfig/*')")/..
libdir=$(cd "$libdir" && pwd)
for file in "$prefix/include/orvella.h" "$libdir/liborvella.a" "$libdir/liborvella.so"; do
  [ -e "$file" ] || { echo "FAIL: $file was not installed"; exit 1; }
done
soname=$(readelf -d "$libdir/liborvella.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = liborvella.so.0 ] || { echo "FAIL: SONAME is \"$soname\""; exit 1; }
[ -e "$libdir/$soname" ] || { echo "FAIL: no $soname link"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" "${cflags[@]}" -std=c11 -Wall -Werror "$client" $(pkg-config --cflags --libs orvella) -o "$prefix/client-shared"
env -u LD_LIBRARY_PATH "$prefix/client-shared"
# The whole list first: grep -q stops reading at the match, and ldd's broken pipe would fail the
# pipeline now and then.
loaded=$(ldd "$prefix/client-shared")
grep -q "$libdir/liborvella.so.0" <<<"$loaded" ||
  { echo "FAIL: the program does not load the installed library:"; echo "$loaded"; exit 1; }

# shellcheck disable=SC2046
"$cc" "${cflags[@]}" -std=c11 -Wall -Werror "$client" $(pkg-config --cflags orvella) "$libdir/liborvella.a" \
  $(pkg-config --libs-only-l --static orvella | sed 's/-lorvella//') -o "$prefix/client-static"
"$prefix/client-static"
echo "installed header, libraries and pkg-config file work for a C program"
