# shellcheck shell=bash
# Shared by the scripts that build for Windows and run it under Wine; sourced,
# with root set to the project's folder.
: "${root:?the project folder}"

# shellcheck source=common.sh
[ -n "${script_name:-}" ] || . "$root/scripts/lib/common.sh"

# Configures a build for 64-bit Windows on the libraries scripts/windows-deps
# built into `prefix`: they are roots to search, as the MinGW packages'
# folder is; libpq is found through its pkg-config file, OpenSSL's beside it;
# Qt's tools are this machine's.
configure_x86_64() {  # prefix build-dir cmake-arguments...
  local prefix=$1 build=$2
  shift 2
  PKG_CONFIG_LIBDIR=$prefix/libpq/lib/pkgconfig:$prefix/openssl/lib/pkgconfig cmake -S "$root" -B "$build" -G Ninja "${cmake_launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    "-DCMAKE_FIND_ROOT_PATH=$prefix/qt;$prefix/sqlite;$prefix/zlib;$prefix/libpq" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
}
