#!/usr/bin/env bash
# The release files as a new user gets them: tools/dist.sh writes the archives and the .deb,
# lintian finds no error in the .deb, and carrier-pack unpacked from it packs a runnable jar
# for Linux and for Windows in one command each, from a folder outside the checkout; the
# Linux executable runs with the arguments the package names and with the user's own.
#   deb_test.sh SOURCE_DIR LINUX_BUILD
set -euo pipefail
SOURCE="$1" BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

VERSION="$(head -n1 "$SOURCE/VERSION")"
"$SOURCE/tools/dist.sh" "$SOURCE" "$WORK/dist" >/dev/null || fail "dist.sh failed"
DEB="$WORK/dist/carrier_${VERSION}_amd64.deb"
TAR="$WORK/dist/carrier-$VERSION-linux-x64.tar.gz"
ZIP="$WORK/dist/carrier-$VERSION-windows-x64.zip"
for f in "$DEB" "$TAR" "$ZIP"; do [ -s "$f" ] || fail "$f was not written"; done

# What each archive holds: carrier-pack, the README, the licence, the table of error
# numbers and every page of docs/.
contents() {  # archive folder, carrier-pack's file name
  { printf '%s\n' "$1/" "$1/LICENSE" "$1/README.md" "$1/$2" "$1/errors.md" "$1/docs/"
    for f in "$SOURCE"/docs/*.md; do echo "$1/docs/${f##*/}"; done; } | sort | tr '\n' ' '
}
[ "$(tar -tzf "$TAR" | sort | tr '\n' ' ')" = "$(contents "carrier-$VERSION-linux-x64" carrier-pack)" ] ||
  fail "the tarball holds: $(tar -tzf "$TAR" | tr '\n' ' ')"
# Every page of docs/ the archive's README links to is in the archive.
tar -C "$WORK" -xzf "$TAR"
links="$(grep -o '](docs/[^)#]*' "$WORK/carrier-$VERSION-linux-x64/README.md" | sed 's/^](//' | sort -u)"
[ -n "$links" ] || fail "the README links to no page of docs/"
for l in $links; do
  [ -s "$WORK/carrier-$VERSION-linux-x64/$l" ] || fail "the README links to $l, which the tarball does not hold"
done
# The aarch64 archive: the same files, carrier-pack built for aarch64 and carrying every launcher.
ARM64_TAR="$WORK/dist/carrier-$VERSION-linux-arm64.tar.gz"
[ "$(tar -tzf "$ARM64_TAR" | sort | tr '\n' ' ')" = "$(contents "carrier-$VERSION-linux-arm64" carrier-pack)" ] ||
  fail "the aarch64 tarball holds: $(tar -tzf "$ARM64_TAR" | tr '\n' ' ')"
tar -C "$WORK" -xzf "$ARM64_TAR"
ARM64_PACK="$WORK/carrier-$VERSION-linux-arm64/carrier-pack"
[ "$(od -An -tx1 -j18 -N2 "$ARM64_PACK" | tr -d ' ')" = b700 ] || fail "the aarch64 carrier-pack is no aarch64 program"
if [ "$(head -1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ]; then
  versions="$("$ARM64_PACK" --version)" || fail "the aarch64 carrier-pack --version failed under qemu"
  for kind in linux-x64 linux-arm64 windows-x64 windows-x86; do
    grep -qE "^  $kind +sha256 " <<<"$versions" || fail "the aarch64 carrier-pack does not carry $kind: $versions"
  done
fi
listing="$(cd "$WORK" && cmake -E tar tf "$ZIP" | sort | tr '\n' ' ')"
for f in carrier-pack.exe README.md LICENSE errors.md docs/reference.md docs/errors.md; do
  grep -q "carrier-$VERSION-windows-x64/$f " <<<"$listing " || fail "the zip holds: $listing"
done

command -v lintian >/dev/null || fail "lintian is not installed (./dev installs it)"
lintian --fail-on error "$DEB" >"$WORK/lintian.txt" 2>&1 || { cat "$WORK/lintian.txt"; fail "lintian reports an error"; }

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
[ -x "$ROOT/usr/bin/carrier-pack" ] || fail "the .deb has no /usr/bin/carrier-pack"
[ -s "$ROOT/usr/share/man/man1/carrier-pack.1.gz" ] || fail "the .deb has no man page"
COMPLETION="$ROOT/usr/share/bash-completion/completions/carrier-pack"
[ -s "$COMPLETION" ] || fail "the .deb has no bash completion"
[ "$(bash -c ". '$COMPLETION'; COMP_WORDS=(carrier-pack build --main-j); COMP_CWORD=2; _carrier_pack; echo \"\${COMPREPLY[*]}\"")" = "--main-jar" ] ||
  fail "the bash completion does not complete --main-j"
ZSH_COMPLETION="$ROOT/usr/share/zsh/vendor-completions/_carrier-pack"
[ -s "$ZSH_COMPLETION" ] || fail "the .deb has no zsh completion"
head -n1 "$ZSH_COMPLETION" | grep -qx '#compdef carrier-pack carrier-pack.exe' || fail "the zsh completion names no command"
# The man page lists every option of the table, which --help shows too.
MANTEXT="$(zcat "$ROOT/usr/share/man/man1/carrier-pack.1.gz" | sed 's/\\-/-/g')"
for option in $("$ROOT/usr/bin/carrier-pack" --help | sed -nE 's/^  (--[a-z-]+).*/\1/p'); do
  grep -qF -- "\\fB$option\\fR" <<<"$MANTEXT" || fail "the man page does not list $option"
done
[ -s "$ROOT/usr/share/doc/carrier/errors.md" ] || fail "the .deb has no table of error numbers"
# Built against Debian 11: the system's C++ runtime is no dependency.
! dpkg-deb -f "$DEB" Depends | grep -qE 'libstdc|libgcc' || fail "the .deb depends on $(dpkg-deb -f "$DEB" Depends)"
dpkg-deb -f "$DEB" Depends | grep -q zlib1g || fail "the .deb does not depend on zlib1g"

# A user's folder, away from the checkout and its build tree.
APP="$WORK/user/app"
mkdir -p "$APP"
cp "$BUILD/examples/hello/hello.jar" "$APP/"
cd "$APP"
PATH="$ROOT/usr/bin:$PATH"
carrier-pack build --main-jar hello.jar --out hello --arguments "deb user" >/dev/null || fail "packing for Linux failed"
carrier-pack build --target windows-x64 --main-jar hello.jar --out hello.exe >/dev/null || fail "packing for Windows failed"
[ "$(head -c2 hello.exe)" = "MZ" ] || fail "hello.exe is no Windows executable"
carrier-pack inspect hello.exe | grep -q "package ok" || fail "inspect does not accept hello.exe"
[ "$(./hello)" = "Hello, deb user!" ] || fail "hello without arguments said '$(./hello)'"
[ "$(./hello Ada)" = "Hello, Ada!" ] || fail "hello with an argument said '$(./hello Ada)'"
echo "the .deb installs a carrier-pack that packs for Linux and Windows from a user's folder; lintian is content"
