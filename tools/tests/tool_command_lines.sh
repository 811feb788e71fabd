#!/usr/bin/env bash
# Every tool answers --help with its usage on standard output and status 0, and an unknown
# option with its usage on standard error and a non-zero status, without writing anything; the
# tools that write WAV files write only where --out says and never over a file that is not a
# WAV file.
#
#   tool_command_lines.sh TOOL...   (ov-au-host and ov-channel-demo get their file cases too)
set -uo pipefail
tools=() au_host="" channel_demo=""
for tool in "$@"; do
  tools+=("$(realpath "$tool")")
  case $(basename "$tool") in
    ov-au-host) au_host=$(realpath "$tool") ;;
    ov-channel-demo) channel_demo=$(realpath "$tool") ;;
  esac
done
[ -n "$au_host" ] || { echo "FAIL: ov-au-host is not among the tools"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run PROGRAM ARGS...: sets status, out and err.
run() {
  "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# The same file before and after (content and presence), or a failure naming the case.
unchanged() { cmp -s "$1" "$2" || fail "$3: $1 was changed"; }
nothing_new() {
  local stray
  stray=$(find "$work/run" -mindepth 1 ! -name notes.txt ! -name fake.clap ! -name pipe ! -name earlier.wav)
  [ -z "$stray" ] || fail "$1: wrote $stray"
}

mkdir "$work/run"
cd "$work/run"
for tool in "${tools[@]}"; do
  name=$(basename "$tool")
  for help in --help -h; do
    run "$tool" "$help"
    [ "$status" -eq 0 ] || fail "$name $help: status $status"
    [[ "$out" == "usage: $name"* ]] || fail "$name $help: no usage on standard output"
  done
  for bogus in --bogus -x stray-word; do
    run "$tool" "$bogus"
    [ "$status" -ne 0 ] || fail "$name $bogus: status 0"
    [[ "$err" == *"usage: $name"* ]] || fail "$name $bogus: no usage on standard error"
    [ -z "$out" ] || fail "$name $bogus: printed on standard output"
    nothing_new "$name $bogus"
  done
done

# Files that must survive every case below.
printf 'notes that are not audio\n' >notes.txt
printf '\177ELF not really a plugin\n' >fake.clap
cp notes.txt "$work/notes.keep"
cp fake.clap "$work/fake.keep"
mkfifo pipe
"$au_host" --signal sine --seconds 0.05 --out earlier.wav >/dev/null || fail "ov-au-host: cannot write a fresh WAV file"

# ov-au-host: --out over a WAV file is fine; over anything else it is refused before rendering.
run "$au_host" --signal sine --seconds 0.05 --out earlier.wav
[ "$status" -eq 0 ] || fail "ov-au-host --out earlier.wav: status $status ($err)"
for target in notes.txt pipe; do
  run timeout 20 "$au_host" --signal sine --seconds 0.05 --out "$target"
  [ "$status" -eq 1 ] || fail "ov-au-host --out $target: status $status"
  [[ "$err" == "ov-au-host: $target "*"not writing over it" ]] || fail "ov-au-host --out $target: said \"$err\""
done
unchanged notes.txt "$work/notes.keep" "ov-au-host --out notes.txt"
nothing_new "ov-au-host"

if [ -n "$channel_demo" ]; then
  # A plugin path given without an option names no output file any more.
  run "$channel_demo" fake.clap
  [ "$status" -ne 0 ] || fail "ov-channel-demo fake.clap: status 0"
  unchanged fake.clap "$work/fake.keep" "ov-channel-demo fake.clap"
  run "$channel_demo" --plugin fake.clap --id some.plugin fake.clap
  [ "$status" -ne 0 ] || fail "ov-channel-demo --plugin fake.clap --id some.plugin fake.clap: status 0"
  unchanged fake.clap "$work/fake.keep" "ov-channel-demo with a stray path"

  # --out over a file that is not a WAV file is refused before the plugin runs.
  for target in notes.txt fake.clap pipe; do
    run timeout 20 "$channel_demo" --out "$target"
    [ "$status" -eq 1 ] || fail "ov-channel-demo --out $target: status $status"
    [[ "$err" == "ov-channel-demo: $target "*"not writing over it" ]] || fail "ov-channel-demo --out $target: said \"$err\""
  done
  unchanged notes.txt "$work/notes.keep" "ov-channel-demo --out notes.txt"
  unchanged fake.clap "$work/fake.keep" "ov-channel-demo --out fake.clap"

  # A plugin the helper cannot open: the helper's message, no JSON, no output file.
  run "$channel_demo" --plugin fake.clap --id some.plugin --out never.wav
  [ "$status" -eq 1 ] || fail "ov-channel-demo --plugin fake.clap: status $status"
  [[ "$err" == "ov-channel-demo: cannot open fake.clap: "* && "$err" != *"{"* ]] ||
    fail "ov-channel-demo --plugin fake.clap: said \"$err\""
  [ ! -e never.wav ] || fail "ov-channel-demo --plugin fake.clap: wrote never.wav"
  nothing_new "ov-channel-demo"
fi

[ "$failures" -eq 0 ] && echo "every tool answers its command line as it should"
exit $((failures > 0))
