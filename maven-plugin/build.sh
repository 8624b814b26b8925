#!/usr/bin/env bash
# Builds the Maven plugin around the carrier-pack programs and installs it into a local Maven
# repository.
#
# usage: build.sh OUT_DIR LOCAL_REPO LINUX_X64_CARRIER_PACK WINDOWS_X64_CARRIER_PACK_EXE [LINUX_ARM64_CARRIER_PACK]
#   OUT_DIR     Maven's build folder (the jar ends up there)
#   LOCAL_REPO  the local repository to install into ("" for the default, ~/.m2/repository)
#   LINUX_ARM64_CARRIER_PACK  the aarch64 carrier-pack, for ARM build hosts (left out when not given)
# The plugin's version is carrier-pack's own (carrier-pack --version). Every plugin and library
# Maven fetches has its version pinned in the pom; -C fails the build on a checksum mismatch.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)" repo="$2" linux_pack="$3" windows_pack="$4" arm64_pack="${5:-}"
[ -z "$repo" ] || repo="$(mkdir -p "$repo" && cd "$repo" && pwd)"

for f in "$linux_pack" "$windows_pack"; do
  [ -f "$f" ] || { echo "build.sh: no carrier-pack at $f" >&2; exit 1; }
done
version="$("$linux_pack" --version | head -1 | awk '{print $2}')"
[ -n "$version" ] || { echo "build.sh: carrier-pack --version named no version" >&2; exit 1; }

# The jar carries the programs under dev/carrier/maven/bin/<host>/.
stage="$out/carrier-bin"
rm -rf "$stage"
mkdir -p "$stage/linux-x64" "$stage/windows-x64"
cp "$linux_pack" "$stage/linux-x64/carrier-pack"
cp "$windows_pack" "$stage/windows-x64/carrier-pack.exe"
if [ -n "$arm64_pack" ]; then
  [ -f "$arm64_pack" ] || { echo "build.sh: no carrier-pack at $arm64_pack" >&2; exit 1; }
  mkdir -p "$stage/linux-arm64"
  cp "$arm64_pack" "$stage/linux-arm64/carrier-pack"
fi

repo_option=()
[ -z "$repo" ] || repo_option=(-Dmaven.repo.local="$repo")
mvn -B -ntp -C -Dstyle.color=never -f "$here/pom.xml" "${repo_option[@]}" \
  -Drevision="$version" -Dcarrier.bin="$stage" -Dcarrier.build.dir="$out" \
  install
echo "installed dev.carrier:carrier-maven-plugin:$version into ${repo:-the default local repository}"
