# Shared by the scripts that build for Windows and run it under Wine; sourced,
# with root set to the project's folder.

windows_sudo=()
[ "$(id -u)" -eq 0 ] || windows_sudo=(sudo)
windows_apt_updated=0

# Installs those of the packages that are missing, from Debian's; a package
# for i386 adds that architecture first. Names any it could not install.
install_missing() {  # packages...
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${windows_sudo[@]}" dpkg --add-architecture i386
    windows_apt_updated=0
  fi
  [ "$windows_apt_updated" -eq 1 ] || { "${windows_sudo[@]}" apt-get update -qq; windows_apt_updated=1; }
  echo "Installing: ${missing[*]}"
  if ! DEBIAN_FRONTEND=noninteractive "${windows_sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    for p in "${missing[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        echo "$(basename "$0"): could not install $p from Debian's packages" >&2
    done
    exit 1
  fi
}

# Configures a build for 64-bit Windows on the libraries scripts/windows-deps
# built into `prefix`: they are roots to search, as the MinGW packages'
# folder is; libpq is found through its pkg-config file, OpenSSL's beside it;
# Qt's tools are this machine's.
configure_x86_64() {  # prefix build-dir cmake-arguments...
  local prefix=$1 build=$2
  shift 2
  PKG_CONFIG_LIBDIR=$prefix/libpq/lib/pkgconfig:$prefix/openssl/lib/pkgconfig cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    "-DCMAKE_FIND_ROOT_PATH=$prefix/qt;$prefix/sqlite;$prefix/zlib;$prefix/libpq" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
}
