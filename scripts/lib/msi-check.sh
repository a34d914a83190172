# shellcheck shell=bash
# The station's Windows Installer package as plant IT uses it, under wine64
# in a fresh prefix: signed, installed silently with the machine's settings,
# upgraded in place, refused as a downgrade, and uninstalled, the settings
# and the records kept throughout. Sourced by the scripts that build for
# Windows; sourced, with root set.
: "${root:?the project folder}"

# shellcheck source=windows.sh
. "$root/scripts/lib/windows.sh"
# shellcheck source=signing.sh
. "$root/scripts/lib/signing.sh"

msi_settings_key='HKLM\SOFTWARE\Pellory5\Station'

# The value of one machine setting, as the registry holds it; empty if none.
msi_setting() {  # name
  wine reg query "$msi_settings_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_SZ *//p"
}

# The versions of the station Windows lists as installed, one a line.
msi_installed_versions() {
  wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/DisplayName +REG_SZ +Pellory5 Station$/ { named = 1 } /^HKEY_/ { named = 0 }
         named && /DisplayVersion/ { print $3 }' | sort -u
}

msi_expect_settings() {  # when, name=value...
  local when=$1 pair got
  shift
  for pair in "$@"; do
    got=$(msi_setting "${pair%%=*}")
    [ "$got" = "${pair#*=}" ] || complain "$when: the machine's ${pair%%=*} is \"$got\", not \"${pair#*=}\""
  done
}

# A certificate for signing made for the test alone: in `work`, valid for a
# day, trusted by nothing but the checks here.
msi_throwaway_certificate() {  # work
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Pellory5 Station test signing" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$1/sign-key.pem" -out "$1/sign-cert.pem" >/dev/null 2>&1 || fail "openssl could not make a test certificate"
}

msi_verify_signatures() {  # certificate files...
  local cert=$1 file
  shift
  for file in "$@"; do
    if osslsigncode verify -CAfile "$cert" -in "$file" > "$file.verify.log" 2>&1; then
      say "   signature verified: $(basename "$file")"
    else
      tail -n 5 "$file.verify.log"
      complain "the signature of $(basename "$file") does not verify"
    fi
  done
}

# Builds the package of `folder` signed, and one of a version before it;
# installs, upgrades, downgrades and uninstalls them in a fresh wine64
# prefix, with STATION_NAME=line-3, LINE_DATABASE=`line` and
# PLAN=C:\Plans\full-test.json. `after_install` (a function, may be empty)
# runs on the installed programs with the prefix's wine, given the install
# folder.
check_msi_lifecycle() {  # folder work after_install line
  local folder=$1 work=$2 after_install=$3 line=$4 version before signed files records kept
  # A check that fails in the subshell below fails it; one failed before it
  # is the script's already.
  local failed_before=$checks_failed
  version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  before=0.9.0.0
  rm -rf "$work"
  mkdir -p "$work"
  signed=$work/signed
  cp -r "$folder" "$signed"

  say "== the package, signed with a throwaway certificate, and one of the version before ($before)"
  msi_throwaway_certificate "$work"
  mapfile -t files < <(find "$signed" -name 'station*.exe' | sort)
  (
    export STATION_SIGN_CERT=$work/sign-cert.pem STATION_SIGN_KEY=$work/sign-key.pem
    sign_windows_files "${files[@]}"
    "$root/scripts/windows-msi" "$signed" "$work/station-$version-x64.msi" "$version"
  ) || fail "the signed package could not be made"
  (
    unset STATION_SIGN_CERT STATION_SIGN_KEY STATION_SIGN_PKCS12
    "$root/scripts/windows-msi" "$folder" "$work/station-$before-x64.msi" "$before"
  ) | sed 's/^/   (before) /' || fail "the package of the version before could not be made"
  msi_verify_signatures "$work/sign-cert.pem" "${files[@]}" "$work/station-$version-x64.msi"

  (
    cleanups=()  # this prefix's own; the script's stay the script's
    start_wine /usr/lib/wine/wine64
    local install=$WINEPREFIX/drive_c/Program\ Files/Pellory5\ Station code
    records=$WINEPREFIX/drive_c/ProgramData/Pellory5/Station/records.sqlite

    say "== msiexec /i station-$before-x64.msi /qn with the machine's settings as properties"
    run_status code wine msiexec /i "$(winpath "$work/station-$before-x64.msi")" /qn STATION_NAME=line-3 \
      "LINE_DATABASE=$line" 'PLAN=C:\Plans\full-test.json'
    [ "$code" -eq 0 ] || complain "the silent install exited $code"
    [ -f "$install/$(basename "${files[0]}")" ] || complain "nothing was installed in Program Files\\Pellory5 Station"
    find "$WINEPREFIX/drive_c" -name 'Pellory5 Station.lnk' | grep -q . || complain "no Start menu shortcut was made"
    msi_expect_settings "after the install" StationName=line-3 "LineDatabase=$line" \
      'Plan=C:\Plans\full-test.json' RecordsFolder= SignOutAfterMinutes=
    say "   installed $(msi_installed_versions | tr '\n' ' ')into Program Files; the machine's settings: StationName $(msi_setting StationName), LineDatabase $(msi_setting LineDatabase), Plan $(msi_setting Plan)"

    if [ -n "$after_install" ]; then "$after_install" "$install"; fi
    if [ ! -f "$records" ]; then
      mkdir -p "$(dirname "$records")"
      echo "records the station made" > "$records"
    fi
    kept=$(sha256sum < "$records")

    say "== msiexec /i station-$version-x64.msi /qn, no properties: an upgrade in place"
    run_status code wine msiexec /i "$(winpath "$work/station-$version-x64.msi")" /qn
    [ "$code" -eq 0 ] || complain "the upgrade exited $code"
    [ "$(msi_installed_versions)" = "$version" ] ||
      complain "after the upgrade Windows lists $(msi_installed_versions | tr '\n' ' ')rather than $version alone"
    cmp -s "$install/$(basename "${files[0]}")" "${files[0]}" || complain "the upgrade left the old programs"
    msi_expect_settings "after the upgrade" StationName=line-3 "LineDatabase=$line" 'Plan=C:\Plans\full-test.json'
    [ "$(sha256sum < "$records")" = "$kept" ] || complain "the upgrade changed the records"
    say "   $(msi_installed_versions) installed alone; settings and records as they were"

    say "== msiexec /i station-$before-x64.msi /qn over it: a downgrade, refused"
    run_status code wine msiexec /i "$(winpath "$work/station-$before-x64.msi")" /qn
    [ "$code" -ne 0 ] || complain "the older package installed over the newer one"
    [ "$(msi_installed_versions)" = "$version" ] || complain "the downgrade changed what is installed"
    say "   refused (exit $code); $(msi_installed_versions) still installed"

    say "== msiexec /x station-$version-x64.msi /qn: programs gone, settings and records kept"
    run_status code wine msiexec /x "$(winpath "$work/station-$version-x64.msi")" /qn
    [ "$code" -eq 0 ] || complain "the uninstall exited $code"
    [ ! -e "$install" ] || complain "the uninstall left Program Files\\Pellory5 Station"
    [ -z "$(msi_installed_versions)" ] || complain "Windows still lists the station after the uninstall"
    find "$WINEPREFIX/drive_c" -name 'Pellory5 Station.lnk' | grep -q . && complain "the Start menu shortcut stayed"
    msi_expect_settings "after the uninstall" StationName=line-3 "LineDatabase=$line"
    [ "$(sha256sum < "$records")" = "$kept" ] || complain "the uninstall removed or changed the records"
    say "   uninstalled; StationName $(msi_setting StationName) and the records stay"
    [ "$checks_failed" -eq "$failed_before" ]
  ) || complain "the package's install, upgrade or uninstall did not pass"
}
