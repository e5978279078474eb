# What bench/compare and bench/batch share; sourced, with $runs and $work
# set by the script.

# need_packages NAME PACKAGE...: installs the Debian packages that are
# missing; apt's output goes to stderr, so that stdout holds the tables.
need_packages() {
  local name=$1 need=() p sudo=()
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "$name: installing ${need[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${need[@]}" >&2
}

# measure CMD...: prints "median_seconds peak_mib" over $runs runs after a
# warm-up, or "- -" when the command fails; calls before_run, where the
# script defines it, before each run.
measure() {
  local times=() rss=0 i out
  for ((i = 0; i <= runs; i++)); do
    if declare -F before_run >/dev/null; then before_run; fi
    out=$( { /usr/bin/time -f "%e %M" "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || {
      echo "bench: failed: $* ($(tail -n 1 "$work/err"))" >&2; echo "- -"; return; }
    out=$(tail -n 1 "$work/err")
    [ "$i" -eq 0 ] && continue  # warm-up
    times+=("${out% *}")
    [ "${out#* }" -gt "$rss" ] && rss=${out#* }
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$((rss / 1024))"
}
