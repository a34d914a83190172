# shellcheck shell=bash disable=SC2034
# (SC2034: the variables set here are read by the scripts that source this.)
# The helpers every script uses; sourced, with root set to the project's
# folder. Nothing here runs on being sourced but the set-up of the compiler
# cache's settings.

: "${root:?the project folder}"
script_name=$(basename "$0")

# A line for the reader, and a failure with its reason, both named after the
# script, so a line in a long log says where it came from.
say() { printf '%s\n' "$*"; }
fail() {  # reason...
  printf '%s: %s\n' "$script_name" "$*" >&2
  exit 1
}

# A check that failed: said at once, and the script fails at its end
# (finish_checks), after the checks that follow have had their say.
checks_failed=0
complain() {  # reason...
  printf '%s: %s\n' "$script_name" "$*" >&2
  checks_failed=1
}
finish_checks() {  # what passed, said when everything did
  [ "$checks_failed" -eq 0 ] || fail "FAILED"
  say "$script_name: $*"
}

# What to undo however the script ends, last first.
cleanups=()
on_exit() {  # command (a string, run by eval)
  cleanups+=("$1")
  trap run_cleanups EXIT
}
run_cleanups() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[$i]}" || true; done
}

# Runs a command and tells its exit code, whatever it is, without ending a
# script under set -e: `run_status code command...` sets the variable named
# `code`.
run_status() {  # variable command...
  local -n status_var=$1
  shift
  status_var=0
  "$@" || status_var=$?
}

# Runs one step with its output into a log of its own; on failure shows the
# log's last lines and its path, and fails.
logged_step() {  # log command...
  local log=$1 code
  shift
  run_status code "$@" >"$log" 2>&1
  if [ "$code" -ne 0 ]; then
    tail -n 40 "$log" >&2
    fail "$* failed (exit $code); its whole output: $log"
  fi
}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_updated=0

installed() {  # package
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs those of the packages that are missing, from Debian's; a package
# for i386 adds that architecture first. Names any it could not install.
install_missing() {  # packages...
  local missing=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
    apt_updated=0
  fi
  [ "$apt_updated" -eq 1 ] || { "${as_root[@]}" apt-get update -qq; apt_updated=1; }
  say "Installing: ${missing[*]}"
  if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    for p in "${missing[@]}"; do
      installed "$p" || printf '%s: could not install %s from Debian'\''s packages\n' "$script_name" "$p" >&2
    done
    exit 1
  fi
}

# The compiler cache: every build tree a script configures compiles through
# ccache when it is there, unless STATION_NO_CCACHE=1. The cache sits in
# ~/.cache/ccache, bounded; paths under the project's folder are hashed as
# relative ones and the build folder is left out of the hash, so a second
# clone of the project, anywhere, finds the first one's objects.
cmake_launcher=()
ccache_on=0
if [ "${STATION_NO_CCACHE:-0}" != 1 ] && command -v ccache >/dev/null; then
    ccache_on=1
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  export CCACHE_BASEDIR=$root
  export CCACHE_NOHASHDIR=1
  # Debian's MinGW compilers for i686 and x86_64 have the same size and date:
  # told apart by those alone, one's objects were handed to the other.
  export CCACHE_COMPILERCHECK=content
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  # A tree configured with the launcher before keeps it in its cache.
  cmake_launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
