#!/usr/bin/env bash
# Writes the release files from the linux-x64, linux-arm64 and windows-x64 builds:
#   carrier-VERSION-linux-x64.tar.gz   carrier-pack, README.md, LICENSE, errors.md and docs/
#   carrier-VERSION-linux-arm64.tar.gz the same with carrier-pack for aarch64
#   carrier-VERSION-windows-x64.zip    carrier-pack.exe, README.md, LICENSE, errors.md and docs/
#   carrier_VERSION_amd64.deb          /usr/bin/carrier-pack, its man page, bash and zsh completion
#   dist.sh SOURCE_DIR OUT_DIR
set -euo pipefail
SOURCE="$(cd "$1" && pwd)"
mkdir -p "$2"
OUT="$(cd "$2" && pwd)"
VERSION="$(head -n1 "$SOURCE/VERSION")"
PACK="$SOURCE/build/linux-x64/src/pack/carrier-pack"
PACK_EXE="$SOURCE/build/windows-x64/src/pack/carrier-pack.exe"
PACK_ARM64="$SOURCE/build/linux-arm64/src/pack/carrier-pack"
MAN="$SOURCE/build/linux-x64/src/pack/carrier-pack.1"
for f in "$PACK" "$PACK_EXE" "$PACK_ARM64" "$MAN"; do
  [ -f "$f" ] || { echo "dist: $f is missing; build the linux-x64, linux-arm64 and windows-x64 presets first" >&2; exit 1; }
done
# The tools must carry every launcher, the same ones: a release made from a partial build
# would fail its users later. Each tool embeds the files of its build's carried/ folder.
for kind in linux-x64 linux-arm64 windows-x64 windows-x86 boot.class; do
  a="$SOURCE/build/linux-x64/src/pack/carried/$kind"
  for other in "windows-x64:$PACK_EXE" "linux-arm64:$PACK_ARM64"; do
    b="$SOURCE/build/${other%%:*}/src/pack/carried/$kind"
    if [ ! -s "$a" ] || ! cmp -s "$a" "$b" || [ "$a" -nt "$PACK" ] || [ "$b" -nt "${other#*:}" ]; then
      echo "dist: the carrier-pack programs do not all carry the current $kind; build with ./dev dist" >&2
      exit 1
    fi
  done
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Files in the archives get the time of the VERSION file's last commit (or its own time), not the build's.
EPOCH="$(git -C "$SOURCE" log -1 --format=%ct -- VERSION 2>/dev/null || true)"
[ -n "$EPOCH" ] || EPOCH="$(stat -c %Y "$SOURCE/VERSION")"
STAMP="@$EPOCH"

# The archives.
LINUX="carrier-$VERSION-linux-x64"
ARM64="carrier-$VERSION-linux-arm64"
WINDOWS="carrier-$VERSION-windows-x64"
mkdir -p "$WORK/$LINUX" "$WORK/$ARM64" "$WORK/$WINDOWS"
install -m 0755 "$PACK" "$WORK/$LINUX/carrier-pack"
install -m 0755 "$PACK_ARM64" "$WORK/$ARM64/carrier-pack"
install -m 0755 "$PACK_EXE" "$WORK/$WINDOWS/carrier-pack.exe"
for d in "$LINUX" "$ARM64" "$WINDOWS"; do
  install -m 0644 "$SOURCE/README.md" "$SOURCE/LICENSE" "$SOURCE/docs/errors.md" "$WORK/$d/"
  # The pages the README links to, at the place its links name.
  install -d -m 0755 "$WORK/$d/docs"
  install -m 0644 "$SOURCE"/docs/*.md "$WORK/$d/docs/"
  touch -h -d "$STAMP" "$WORK/$d" "$WORK/$d"/* "$WORK/$d"/docs/*
done
for d in "$LINUX" "$ARM64"; do
  tar -C "$WORK" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$d" | gzip -9n >"$OUT/$d.tar.gz"
done
rm -f "$OUT/$WINDOWS.zip"
(cd "$WORK" && cmake -E tar cf "$OUT/$WINDOWS.zip" --format=zip --mtime="$(date -u -d "$STAMP" '+%Y-%m-%d %H:%M:%S UTC')" "$WINDOWS")

# The Debian package.
ROOT="$WORK/deb"
DOC="$ROOT/usr/share/doc/carrier"
mkdir -p "$ROOT/DEBIAN" "$ROOT/usr/bin" "$ROOT/usr/share/man/man1" "$DOC"
install -m 0755 "$PACK" "$ROOT/usr/bin/carrier-pack"
# The man page the linux-x64 build wrote, its options from carrier-pack's table of options.
gzip -9n <"$MAN" >"$ROOT/usr/share/man/man1/carrier-pack.1.gz"
chmod 0644 "$ROOT/usr/share/man/man1/carrier-pack.1.gz"
# Bash and zsh completion, made by carrier-pack from the same table.
mkdir -p "$ROOT/usr/share/bash-completion/completions" "$ROOT/usr/share/zsh/vendor-completions"
"$PACK" completion bash >"$ROOT/usr/share/bash-completion/completions/carrier-pack"
"$PACK" completion zsh >"$ROOT/usr/share/zsh/vendor-completions/_carrier-pack"
chmod 0644 "$ROOT/usr/share/bash-completion/completions/carrier-pack" "$ROOT/usr/share/zsh/vendor-completions/_carrier-pack"
cat >"$DOC/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: carrier

Files: *
Copyright: $(date -u -d "$STAMP" +%Y) the Carrier developers
License: Apache-2.0
 On Debian systems, the full text of the Apache License, Version 2.0 is in
 /usr/share/common-licenses/Apache-2.0.
COPYRIGHT
DATE="$(date -u -R -d "$STAMP")"
printf 'carrier (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Carrier developers <carrier@users.noreply.github.com>  %s\n' \
  "$VERSION" "$VERSION" "$DATE" | gzip -9n >"$DOC/changelog.gz"
install -m 0644 "$SOURCE/docs/errors.md" "$DOC/errors.md"
chmod 0644 "$DOC/copyright" "$DOC/changelog.gz"
mkdir -p "$WORK/shlibs/debian"
printf 'Source: carrier\n\nPackage: carrier\nArchitecture: amd64\n' >"$WORK/shlibs/debian/control"
DEPENDS="$(cd "$WORK/shlibs" && dpkg-shlibdeps -O "$ROOT/usr/bin/carrier-pack" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$DEPENDS" ] || { echo "dist: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
SIZE="$(du -k -s --exclude=DEBIAN "$ROOT" | cut -f1)"
cat >"$ROOT/DEBIAN/control" <<CONTROL
Package: carrier
Version: $VERSION
Architecture: amd64
Maintainer: Carrier developers <carrier@users.noreply.github.com>
Installed-Size: $SIZE
Depends: $DEPENDS
Section: devel
Priority: optional
Description: makes a Java application into one executable
 carrier-pack writes a single executable for Linux or Windows that holds a
 launcher, the application's jars and the settings Java starts with. The
 launchers for linux-x64, linux-arm64, windows-x64 and windows-x86 come
 with it, so one command packs a runnable jar for each system.
CONTROL
(cd "$ROOT" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$ROOT/DEBIAN/control" "$ROOT/DEBIAN/md5sums"
find "$ROOT" -type d -exec chmod 0755 {} +
find "$ROOT" -exec touch -h -d "$STAMP" {} +
SOURCE_DATE_EPOCH="$EPOCH" dpkg-deb --root-owner-group -Zxz --build "$ROOT" "$OUT/carrier_${VERSION}_amd64.deb" >/dev/null

ls -l "$OUT/$LINUX.tar.gz" "$OUT/$ARM64.tar.gz" "$OUT/$WINDOWS.zip" "$OUT/carrier_${VERSION}_amd64.deb"
