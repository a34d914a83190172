# shellcheck shell=bash
# Signs the station's programs and its package with osslsigncode (Debian's),
# when a certificate is given; sourced, with root set and common.sh read.
#
#   STATION_SIGN_CERT, STATION_SIGN_KEY   the certificate (and its chain) and
#                                         its private key, PEM or DER
#   STATION_SIGN_PKCS12                   or both in one PKCS#12 file
#   STATION_SIGN_PASSWORD_FILE            a file holding the key's or the
#                                         PKCS#12 file's password, if any
#   STATION_SIGN_TIMESTAMP                an RFC 3161 timestamp server's URL,
#                                         so that a signature outlives its
#                                         certificate
#
# osslsigncode reads the password from its file: on a command line any user
# of the build machine could read it.

# Whether a certificate was given.
signing_configured() {
  if [ -n "${STATION_SIGN_PKCS12:-}" ]; then
    [ -f "$STATION_SIGN_PKCS12" ] || fail "STATION_SIGN_PKCS12 names no file: $STATION_SIGN_PKCS12"
    return 0
  fi
  if [ -n "${STATION_SIGN_CERT:-}" ] || [ -n "${STATION_SIGN_KEY:-}" ]; then
    if [ -z "${STATION_SIGN_CERT:-}" ] || [ -z "${STATION_SIGN_KEY:-}" ]; then
      fail "STATION_SIGN_CERT and STATION_SIGN_KEY go together: give both, or STATION_SIGN_PKCS12"
    fi
    [ -f "$STATION_SIGN_CERT" ] || fail "STATION_SIGN_CERT names no file: $STATION_SIGN_CERT"
    [ -f "$STATION_SIGN_KEY" ] || fail "STATION_SIGN_KEY names no file: $STATION_SIGN_KEY"
    return 0
  fi
  return 1
}

# Signs each file in place, or says that they stay unsigned.
sign_windows_files() {  # files...
  local file signed how=()
  if ! signing_configured; then
    say "   not signed: no certificate was given (STATION_SIGN_CERT and STATION_SIGN_KEY, or STATION_SIGN_PKCS12)"
    return 0
  fi
  install_missing osslsigncode
  if [ -n "${STATION_SIGN_PKCS12:-}" ]; then
    how=(-pkcs12 "$STATION_SIGN_PKCS12")
  else
    how=(-certs "$STATION_SIGN_CERT" -key "$STATION_SIGN_KEY")
  fi
  [ -z "${STATION_SIGN_PASSWORD_FILE:-}" ] || how+=(-readpass "$STATION_SIGN_PASSWORD_FILE")
  [ -z "${STATION_SIGN_TIMESTAMP:-}" ] || how+=(-ts "$STATION_SIGN_TIMESTAMP")
  for file in "$@"; do
    signed=$file.signing
    rm -f "$signed"
    osslsigncode sign "${how[@]}" -h sha256 -n "Pellory5 Station" -in "$file" -out "$signed" >/dev/null ||
      fail "osslsigncode could not sign $file"
    mv "$signed" "$file"
    say "   signed: $(basename "$file")"
  done
}
