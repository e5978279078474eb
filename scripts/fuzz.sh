#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) from the
# seed corpus, an input that takes more than 10 s or 600 MiB being a finding
# (the library promises 10 s and 512 MiB a call). Findings land in
# fuzz-findings/; add each one to tests/regress.
# Usage: scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREADIMAGE_FUZZ=ON -DREADIMAGE_SANITIZE=address,undefined \
  -DREADIMAGE_BUILD_TESTS=OFF -DREADIMAGE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzFile fuzzPlacement >/dev/null

# AddressSanitizer keeps freed memory in quarantine (256 MiB by default),
# which would count against the limit: a little is kept, and given back.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:allocator_release_to_os_interval_ms=100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p fuzz-findings
status=0
for target in file placement; do
  binary="$build/fuzz/fuzz${target^}"
  cp -r "fuzz/corpus/$target" "$work/$target"
  fork=()
  [ "$jobs" -gt 1 ] && fork=(-fork="$jobs")
  if ! "$binary" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=600 \
      -artifact_prefix="fuzz-findings/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz: $target found a problem; see fuzz-findings/" >&2
    tail -n 30 "$work/$target.log" >&2
    status=1
  fi
  runs=$(grep -Eo '^(#[0-9]+|Done [0-9]+ runs)' "$work/$target.log" | tail -n 1)
  echo "fuzz: $target ran ${seconds}s: ${runs:-no runs reported}"
done
rmdir fuzz-findings 2>/dev/null || true
exit $status
