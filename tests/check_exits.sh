#!/usr/bin/env bash
# The launcher ends its process in one module: launcher/exit.cpp, through the platform's
# endProcessNow. Fails when a file of the launcher's layers ends the process anywhere else,
# or, given the launcher (its .debug file beside it when stripped, or a link map), when a
# static initialiser of the launcher's own code runs before its entry point.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
symbols="${2:-}"
bad=0

# Where a process may end, and why:
#   launcher/exit.cpp          the way out itself
#   platform/win32, posix      endProcessNow, the primitive the way out ends with
#   support/tracked.cpp        out of memory: nothing below the launcher can reach the way out
#   launcher/terminate_win32.cpp  the C++ runtime's terminate handler, for the Windows launcher
#   runtime/app_archive.cpp    the archive run ("-archive*"): the VM's dump ends that process,
#                              with exit handlers of its own
allowed='^(launcher/exit\.cpp|runtime/app_archive\.cpp|platform/(win32|posix)/[^:]+\.cpp|support/tracked\.cpp|launcher/terminate_win32\.cpp):'
ends='(std::|::|[^a-zA-Z0-9_.>:])(exit|_exit|_Exit|quick_exit|abort|ExitProcess|TerminateProcess|endProcessNow)[[:space:]]*\('
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  rel="${hit#"$src"/}"
  if ! grep -Eq "$allowed" <<<"$rel"; then
    echo "ends the process outside the exit module: $rel"
    bad=1
  fi
done < <(cd "$src" && grep -rnE --include='*.cpp' --include='*.h' "$ends" support platform package runtime launcher |
         grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' |
         grep -vE '^platform/[^:]+\.h:[0-9]+:.*void endProcessNow\(' || true)

# The platform's ways out (ending the process, or starting the launcher again in its place)
# are the exit module's alone.
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "calls the platform's way out outside the exit module: $hit"
  bad=1
done < <(cd "$src" && grep -rnE --include='*.cpp' 'plat::(endProcessNow|repeatStart)' support platform package runtime launcher |
         grep -v '^launcher/exit\.cpp:' || true)

if [ -n "$symbols" ]; then
  # A stripped launcher keeps its symbols in the .debug file beside it.
  [ -f "$symbols.debug" ] && symbols="$symbols.debug"
  # GCC names the function that runs a file's dynamic initialisers _GLOBAL__sub_I_ and the
  # file's first symbol (or its name); the C++ runtime's own (libstdc++) are not the launcher's.
  inits="$(grep -aoE '_GLOBAL__sub_I_[A-Za-z0-9_.]+' "$symbols" | sort -u |
           grep -E '^_GLOBAL__sub_I_(_ZN[0-9]+(carrier|plat)|.*\.cpp$)' || true)"
  if [ -n "$inits" ]; then
    echo "static initialisers run before the launcher's entry:"
    echo "$inits"
    bad=1
  fi
fi

if [ "$bad" -eq 0 ]; then echo "exits: only the exit module ends the process"; fi
exit "$bad"
