#!/usr/bin/env bash
# scripts/wine-bitness chooses the Wine the Windows stage runs on, from fakes
# of the i386 probe and of Wine's two loaders: each row is a machine.
set -uo pipefail
script=${1:?the path of scripts/wine-bitness}
fakes=$(mktemp -d /tmp/station-bitness-XXXXXX)
trap 'rm -rf "$fakes"' EXIT

fake() {  # name, exit code, [what it prints]
  printf '#!/bin/sh\n[ -z "%s" ] || echo "%s"\nexit %s\n' "${3:-}" "${3:-}" "$2" > "$fakes/$1"
  chmod +x "$fakes/$1"
}
fake i386-runs 42
fake i386-refused 126            # what bash gives for "Exec format error"
fake i386-lies 0                 # a handler that answers, but not with the probe's 42
fake loader-ok 0 "wine-8.0 (Debian 8.0~repack-4)"
fake loader-refused 126
fake loader-silent 0             # starts, but is no Wine

failures=0
# name | probe | 32-bit loader | 64-bit loader | exit | output
while IFS='|' read -r name probe w32 w64 code want; do
  out=$(STATION_I386_PROBE=$fakes/$probe STATION_WINE32_LOADER=$fakes/$w32 \
        STATION_WINE64_LOADER=$fakes/$w64 "$script" 2>&1)
  got=$?
  # shellcheck disable=SC2053  # `want` is a pattern
  if [ "$got" -ne "$code" ] || [[ "$out" != $want ]]; then
    echo "FAIL $name: exit $got (wanted $code), said \"$out\" (wanted \"$want\")"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done <<'ROWS'
32-bit programs run: 32-bit Wine|i386-runs|loader-ok|loader-ok|0|32
no 32-bit programs: 64-bit Wine|i386-refused|loader-ok|loader-ok|0|64
i386 runs, its loader refused: 64-bit Wine|i386-runs|loader-refused|loader-ok|0|64
a probe that exits 0 is no proof|i386-lies|loader-ok|loader-ok|0|64
no 32-bit Wine installed: 64-bit Wine|i386-runs|missing|loader-ok|0|64
neither loader starts|i386-runs|loader-refused|loader-refused|1|Wine cannot start on this machine: neither its 32-bit loader * nor its 64-bit loader * starts.
no 32-bit programs and no 64-bit Wine|i386-refused|loader-ok|loader-silent|1|Wine cannot start on this machine: this machine runs no 32-bit program, and its 64-bit loader * does not start.
ROWS

# The probe alone, as the stage asks before it installs anything.
STATION_I386_PROBE=$fakes/i386-refused "$script" --i386 && { echo "FAIL --i386 with a refused probe said yes"; failures=$((failures + 1)); }
STATION_I386_PROBE=$fakes/i386-runs "$script" --i386 || { echo "FAIL --i386 with a running probe said no"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
