# Sourced by the Windows scripts: wine64 in a prefix of its own, its server
# and services kept up for all the programs that follow.
# Wine starts its services with the first program of a prefix, and a server
# kept up (as here, or every program waits for one to start and stop) keeps
# them: started by a program whose output is a pipe, they would hold that
# pipe open, and whoever reads it (ctest listing a test program, $(...))
# would wait for ever. So they are started here, on /dev/null.
# Usage: start_wine PREFIX; stopped when the shell exits.
wine=/usr/lib/wine/wine64
start_wine() {
  export WINEDEBUG=-all WINEPREFIX="$1"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  /usr/lib/wine/wineserver -p >/dev/null 2>&1
  "$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true
  trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
}
