#!/usr/bin/env bash
# A Swing application packed as a window program opens its window on a virtual display, is found
# there by its title, closes itself once it was seen, and its exit status comes back.
#   window.sh SOURCE_DIR BUILD_DIR TARGET
# TARGET linux-x64 runs it on Debian's JDK; windows-x64 packs a GUI (not console) executable
# and runs it under Wine on the Temurin JRE for Windows (tests/compat/wine_java.sh).
set -uo pipefail
source_dir="$1"
build="$2"
target="$3"
jar="$build/tests/window/window.jar"
pack="$build/src/pack/carrier-pack"
for f in "$jar" "$pack"; do [ -f "$f" ] || { echo "missing $f (build the linux-x64 preset)"; exit 1; }; done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool on PATH (./dev test installs it)"; exit 77; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/carrier-window.XXXXXX")"
xvfb_pid=""
private_prefix=""
cleanup() {
  [ -n "$private_prefix" ] && WINEPREFIX="$private_prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

title="Carrier window $target $$"
status=5
case "$target" in
  linux-x64)
    java_bin="$(readlink -f "$(command -v java)")"
    runtime="${java_bin%/bin/java}"
    [ -f "$runtime/lib/libawt_xawt.so" ] || { echo "$runtime has no X11 toolkit (install default-jre)"; exit 77; }
    "$pack" build --target linux-x64 --name "$title" --main window.Main --jar "$jar" --out "$work/window" \
      >"$work/pack.log" 2>&1 || { cat "$work/pack.log"; fail "carrier-pack failed"; }
    run=(env JAVA_HOME="$runtime" CARRIER_JVM_ROOTS="$work/no-runtimes" XDG_CACHE_HOME="$work/cache"
      "$work/window" "$title" "$work/seen" "$status")
    ;;
  windows-x64)
    . "$source_dir/tests/compat/wine_java.sh" "$source_dir" || exit $?
    # All processes of a prefix share one desktop, whose display the first of them fixed (none,
    # for the tests run without one): the window opens under a prefix of its own, which borrows
    # the shared prefix's drive C and a copy of its registry, with a temporary folder of its own.
    private_prefix="$work/prefix"
    mkdir -p "$private_prefix/dosdevices" "$work/temp"
    ln -s "$WINEPREFIX/drive_c" "$private_prefix/dosdevices/c:"
    ln -s / "$private_prefix/dosdevices/z:"
    for f in system.reg userdef.reg .update-timestamp; do cp "$WINEPREFIX/$f" "$private_prefix/"; done
    temp="$(winpath "$work/temp" | sed 's/\\/\\\\/g')"  # as the registry file writes it
    T="$temp" awk '/^"(TEMP|TMP)"=/ { sub(/=.*/, ""); print $0 "=\"" ENVIRON["T"] "\""; next } { print }' \
      "$WINEPREFIX/user.reg" >"$private_prefix/user.reg"
    export WINEPREFIX="$private_prefix"
    "$pack" build --target windows-x64 --name "$title" --main window.Main --jar "$jar" --out "$work/window.exe" \
      >"$work/pack.log" 2>&1 || { cat "$work/pack.log"; fail "carrier-pack failed"; }
    run=(env JAVA_HOME="$(winpath "$WIN_JRE")" "$WINE" "$work/window.exe" "$title" "$(winpath "$work/seen")" "$status")
    ;;
  *) echo "unknown target '$target'"; exit 2 ;;
esac

# Xvfb picks a free display and names it once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

"${run[@]}" >"$work/out" 2>"$work/err" &
app=$!
# xdotool takes the title as a regular expression: only letters, digits and blanks here.
window=""
for _ in $(seq 600); do
  window="$(xdotool search --name "^$title\$" 2>/dev/null | head -1)"
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] && touch "$work/seen"
wait "$app"
got=$?
if [ -z "$window" ]; then
  cat "$work/out" "$work/err"
  fail "no window titled '$title' appeared (the application ended with $got)"
fi
echo "window $window titled '$title' found; the application ended with $got"
[ "$got" = "$status" ] || { cat "$work/out" "$work/err"; fail "exit status $got, not $status"; }
[ -z "$(xdotool search --name "^$title\$" 2>/dev/null)" ] || fail "the window is still there after the exit"
echo "PASS"
