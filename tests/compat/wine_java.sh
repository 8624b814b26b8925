# Sourced by the scripts that run a real Java VM for Windows under Wine (the compatibility
# suite, the window test and the start-up bench):
#   . tests/compat/wine_java.sh SOURCE_DIR
# Sets WINE, WINEPREFIX (the one ./dev makes unless one is set), WINEDEBUG, WINEDLLOVERRIDES and
# WIN_JRE, the Temurin 21 JRE for Windows (fetched into build/jre by tools/fetch_jre.sh; one copy
# for every case; WINDOWS_JRE=windows-x64-17 takes the 17 one), and defines:
#   winpath PATH        the Windows name of an absolute Linux path (drive Z: is the root folder)
#   drop_wine_noise     a filter of standard error: the warnings the VM prints under Wine (four
#                       at a start, more with more threads), under java.exe as under a package,
#                       and Wine's own messages ("wine: ..."), which a package's detached
#                       children may add after it ended (they keep the Unix stream Wine gave
#                       them), are dropped
#   wine_temp DIR       makes DIR the Wine user's temporary folder
# Returns 77 (the skip status) when there is no 64-bit Wine, 1 when the runtime cannot be had.

wine_java_source="$1"
export WINE="${WINE:-/usr/lib/wine/wine64}"
if [ ! -x "$WINE" ]; then
  echo "no Wine at $WINE"
  return 77
fi
export WINEPREFIX="${WINEPREFIX:-$wine_java_source/build/wineprefix}" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WIN_JRE="$("$wine_java_source/tools/fetch_jre.sh" "${WINDOWS_JRE:-windows-x64-21}")" || return 1
[ -f "$WIN_JRE/bin/java.exe" ] || { echo "no java.exe in $WIN_JRE"; return 1; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }

drop_wine_noise() {
  grep -v -e '^OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed' -e '^wine: ' || true
}

# Wine takes the user's temporary folder from the prefix's registry, which the end-to-end tests
# point at folders of their own (removed after them): each script names one of its own (made
# here) before its first Windows program runs.
wine_temp() {
  mkdir -p "$1"
  local win
  win="$(winpath "$1")"
  win="${win//\\/\\\\}"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"TEMP"="%s"\r\n"TMP"="%s"\r\n' "$win" "$win" \
    >"$1/temp.reg"
  "$WINE" reg import "$(winpath "$1/temp.reg")" >/dev/null 2>&1 || { echo "reg import of $1/temp.reg failed"; return 1; }
}
