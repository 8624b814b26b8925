#!/usr/bin/env bash
# The unit tests built by the linux-arm64 preset, run under qemu through the kernel's
# binfmt_misc entry for aarch64 (./dev test registers it), as the tests that start the
# aarch64 carrier-pack need. Fails when no test ran.
#   qemu_unit.sh UNIT_EXE
set -euo pipefail
EXE="$1"
entry=/proc/sys/fs/binfmt_misc/qemu-aarch64
if [ "$(head -1 "$entry" 2>/dev/null)" != enabled ]; then
  echo "no enabled qemu-aarch64 entry in binfmt_misc (./dev test registers it): the aarch64 programs cannot start"
  exit 77
fi
[ -f "$EXE" ] || { echo "missing $EXE (build the linux-arm64 preset)"; exit 1; }
OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT
rc=0
# qemu runs the child of posix_spawn as a copy of the process rather than in the parent's
# memory, so the parent never learns that the exec failed: a file that cannot be started
# shows up as a child that ends with 127. On ARM hardware the case holds as elsewhere.
EXCLUDED="Discovery.RunInstallerNeedsAFile"
"$EXE" --gtest_color=no --gtest_brief=1 "--gtest_filter=-$EXCLUDED" >"$OUT" 2>&1 || rc=$?
cat "$OUT"
if ! grep -qE '^\[==========\] [1-9][0-9]* tests? from .* ran\.' "$OUT"; then
  echo "FAIL: no test ran"
  exit 1
fi
exit "$rc"
