# shellcheck shell=bash
# Shared by the scripts that build for Windows and run it under Wine; sourced,
# with root set to the project's folder.
: "${root:?the project folder}"

# shellcheck source=common.sh
. "$root/scripts/lib/common.sh"

# Configures a build for 64-bit Windows on the libraries scripts/windows-deps
# built into `prefix`: they are roots to search, as the MinGW packages'
# folder is; libpq is found through its pkg-config file, OpenSSL's beside it;
# Qt's tools are this machine's.
configure_x86_64() {  # prefix build-dir cmake-arguments...
  local prefix=$1 build=$2
  shift 2
  PKG_CONFIG_LIBDIR=$prefix/libpq/lib/pkgconfig:$prefix/openssl/lib/pkgconfig:$prefix/sodium/lib/pkgconfig \
    cmake -S "$root" -B "$build" -G Ninja "${cmake_launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    "-DCMAKE_FIND_ROOT_PATH=$prefix/qt;$prefix/sqlite;$prefix/zlib;$prefix/libpq;$prefix/sodium" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
}

# A Wine prefix of the script's own, made fresh with `loader` and removed
# however the script ends; `wine` runs a program in it.
start_wine() {  # loader
  export WINELOADER=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(mktemp -d /tmp/station-wine-XXXXXX)
  export WINEPREFIX
  # shellcheck disable=SC2016  # expanded when it runs, in this prefix
  on_exit 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"'
  wine wineboot --init >/dev/null 2>&1 || fail "Wine could not make its prefix ($WINELOADER wineboot --init failed)"
}
wine() { "$WINELOADER" "$@"; }

# A Unix path as Wine's programs see it.
winpath() { echo "Z:${1//\//\\}"; }

# Ends the processes of this script's Wine prefix whose command line holds
# `pattern`, by their ids: never one of another prefix, a parallel job's.
end_wine_processes() {  # pattern
  local pid
  for pid in $(pgrep -f -- "$1" || true); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
}

# Whether a process of this script's Wine prefix has `pattern` in its
# command line.
wine_process_runs() {  # pattern
  local pid
  for pid in $(pgrep -f -- "$1" || true); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# An X display of the script's own (Xvfb on the first free number), ended
# however the script ends; sets DISPLAY.
start_display() {
  local file
  file=$(mktemp /tmp/station-display-XXXXXX)
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  local pid=$!
  on_exit "kill $pid 2>/dev/null; rm -f '$file'"
  for _ in $(seq 1 100); do [ -s "$file" ] && break; sleep 0.1; done
  [ -s "$file" ] || fail "Xvfb did not start"
  DISPLAY=:$(tr -d '[:space:]' < "$file")
  export DISPLAY
}
