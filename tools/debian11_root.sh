#!/usr/bin/env bash
# A Debian 11 (bullseye) root, made once from Debian's archive and kept under build/:
#   tools/debian11_root.sh [ROOT]      makes ROOT (default build/debian11-root) if missing; prints it
# The Linux launcher and carrier-pack are compiled against it (its gcc 10, glibc 2.31 headers and
# static C++ runtime; cmake/linux-x64-debian11.cmake), so what they need of a system is what Debian
# 11, Ubuntu 20.04 and RHEL 8 have. Its own Java (openjdk-17-jre-headless) runs the test packages
# made on this machine (tests/compat/debian11.sh). bullseye is a finished release: its Release file
# is pinned by SHA-256 (it names the checksum of every package list, and those of every package),
# and the versions of the packages that matter are checked once installed. Needs root (debootstrap,
# chroot).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEST="${1:-$ROOT/build/debian11-root}"
MIRROR="http://deb.debian.org/debian"
SUITE=bullseye
RELEASE_SHA256=db2d4fbf43fcd7a08124e7fbc387d2e8e2599f01858aa7e26f6e9d68a5835657
# What the build and the tests use from the root, each at the version checked after installing.
PINNED="
g++-10                   10.2.1-6
libc6-dev                2.31-13+deb11u11
zlib1g-dev               1:1.2.11.dfsg-2+deb11u2
libgtest-dev             1.10.0.20201025-1.1
libgmock-dev             1.10.0.20201025-1.1
libbenchmark-dev         1.5.2-2
openjdk-17-jre-headless  17.0.12+7-2~deb11u1
"
stamp_text="$SUITE $RELEASE_SHA256 $(awk 'NF {printf "%s=%s ", $1, $2}' <<<"$PINNED")"

if [ -f "$DEST/.carrier-root" ] && [ "$(cat "$DEST/.carrier-root")" = "$stamp_text" ]; then
  echo "$DEST"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "debian11_root: making the Debian 11 root needs root (debootstrap, chroot): run as root" >&2
  exit 1
fi

got="$(curl -fsS "$MIRROR/dists/$SUITE/Release" | sha256sum | cut -d' ' -f1)" || true
if [ "$got" != "$RELEASE_SHA256" ]; then
  echo "debian11_root: $MIRROR/dists/$SUITE/Release is not the pinned one (SHA-256 $got)" >&2
  exit 1
fi

work="$DEST.part"
rm -rf "$work"
mkdir -p "$(dirname "$DEST")"
echo "debian11_root: making $DEST (once)" >&2
debootstrap --variant=minbase "$SUITE" "$work" "$MIRROR" >"$work.log" 2>&1 || {
  tail -20 "$work.log" >&2
  echo "debian11_root: debootstrap failed (log: $work.log)" >&2
  exit 1
}
# The packages, in a mount namespace of their own so that /proc (which Java's set-up scripts read)
# is gone with the process.
packages="$(awk 'NF {printf "%s=%s ", $1, $2}' <<<"$PINNED")"
# shellcheck disable=SC2086
unshare --mount --propagation private sh -c '
  mount -t proc proc "$1/proc" && shift_root="$1" && shift &&
  chroot "$shift_root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C sh -c "
    apt-get update -qq && apt-get install -y -qq --no-install-recommends $* && apt-get clean"
' sh "$work" $packages >>"$work.log" 2>&1 || {
  tail -20 "$work.log" >&2
  echo "debian11_root: installing into the root failed (log: $work.log)" >&2
  exit 1
}
while read -r name version; do
  [ -n "$name" ] || continue
  have="$(chroot "$work" dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)"
  if [ "$have" != "$version" ]; then
    echo "debian11_root: $name is '$have' in the root, not the pinned $version" >&2
    exit 1
  fi
done <<<"$PINNED"
# The compiler is run from outside, with the root as its system root: the linker finds the C
# library's files through the links of the library folders, which must therefore point inside it.
find "$work/usr/lib64" "$work/usr/lib/x86_64-linux-gnu" -type l -lname '/*' | while read -r link; do
  ln -sfr "$work$(readlink "$link")" "$link"
done
rm -rf "$DEST" "$work.log"
mv "$work" "$DEST"
printf '%s' "$stamp_text" >"$DEST/.carrier-root"
echo "$DEST"
