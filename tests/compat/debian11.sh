#!/usr/bin/env bash
# The Linux launcher and carrier-pack on Debian 11 (glibc 2.31, Java 17 from its own archive):
#   debian11.sh symbols BUILD_DIR   neither binary needs a glibc symbol above 2.28 or a C++ library
#                                   of the system (objdump -T and the NEEDED entries)
#   debian11.sh run BUILD_DIR ROOT  carrier-pack run on this machine packs hello.jar; the package runs
#                                   in the Debian 11 root (tools/debian11_root.sh) on the root's own
#                                   openjdk-17-jre-headless, through chroot, and so does carrier-pack
# Exit 77 (skipped) when the root is missing or this is not run as root (chroot needs it).
set -euo pipefail

mode="$1"
build="$(cd "$2" && pwd)"
launcher="$build/carrier-launcher"
pack="$build/src/pack/carrier-pack"
MAX_GLIBC=2.28

case "$mode" in
  symbols)
    status=0
    for bin in "$launcher" "$pack"; do
      dyn="$(objdump -T "$bin")"
      # The highest glibc version any symbol asks for.
      top="$(grep -oE '\(GLIBC_[0-9.]+\)' <<<"$dyn" | tr -d '()' | sed 's/GLIBC_//' | sort -uV | tail -1)"
      if [ "$(printf '%s\n%s\n' "$top" "$MAX_GLIBC" | sort -V | tail -1)" != "$MAX_GLIBC" ]; then
        echo "FAIL: $bin needs GLIBC_$top (at most $MAX_GLIBC):"
        grep -E "GLIBC_$top" <<<"$dyn" | head -5
        status=1
      fi
      if grep -qE 'GLIBCXX_|CXXABI_|GCC_[0-9]' <<<"$dyn"; then
        echo "FAIL: $bin asks the system's C++ runtime for:"
        grep -E 'GLIBCXX_|CXXABI_|GCC_[0-9]' <<<"$dyn" | head -5
        status=1
      fi
      needed="$(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}' | tr '\n' ' ')"
      if grep -qE 'libstdc\+\+|libgcc_s' <<<"$needed"; then
        echo "FAIL: $bin needs $needed"
        status=1
      fi
      echo "$(basename "$bin"): glibc $top at most; needs $needed"
    done
    exit "$status"
    ;;
  run)
    root="$3"
    if [ "$(id -u)" -ne 0 ]; then
      echo "SKIP: chroot needs root"
      exit 77
    fi
    if [ ! -f "$root/.carrier-root" ]; then
      echo "SKIP: no Debian 11 root at $root (tools/debian11_root.sh makes it)"
      exit 77
    fi
    jar="$build/examples/hello/hello.jar"
    work="$(mktemp -d "$root/tmp/carrier-debian11.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    inside="/tmp/$(basename "$work")"
    # Packed here, by this machine's carrier-pack, with the launcher it carries.
    "$pack" build --main-jar "$jar" --out "$work/hello" >/dev/null
    cp "$jar" "$pack" "$work/"
    # In the root, in a mount namespace of its own (Java reads /proc), with the root's Java alone
    # and a home of the run's own.
    in_root() {
      unshare --mount --propagation private sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' \
        "$root" env -i PATH=/usr/bin:/bin HOME="$inside/home" LANG=C.UTF-8 "$@"
    }
    mkdir -p "$work/home"
    status=0
    check() { # WHAT PATTERN COMMAND...
      local what="$1" want="$2" got
      shift 2
      got="$(in_root "$@" 2>&1)" || true
      # shellcheck disable=SC2053
      if [[ "$got" == $want ]]; then
        echo "ok: $what"
      else
        echo "FAIL: $what: wanted '$want', got:"
        echo "$got"
        status=1
      fi
    }
    check "java -jar on the root's Java" "Hello, Debian 11!" java -jar "$inside/hello.jar" Debian 11
    check "the package made on this machine" "Hello, Debian 11!" "$inside/hello" Debian 11
    # carrier-pack itself runs there and packs a package that runs.
    check "carrier-pack in the root" "wrote $inside/hello-root (* bytes)" "$inside/carrier-pack" build --main-jar "$inside/hello.jar" \
      --out "$inside/hello-root"
    check "the package carrier-pack made in the root" "Hello, world!" "$inside/hello-root"
    # A Java the root does not have: the report says what is needed and that nothing opens.
    "$pack" build --main-jar "$jar" --min-java 99 --out "$work/hello-99" >/dev/null 2>&1
    check "the report for a missing Java" "*Install Java 99 or later, then start the program again.*Java needed: 99 or later.*" \
      "$inside/hello-99"
    grep -o 'openjdk-17-jre-headless *[^ ]*' "$root/.carrier-root" || true
    exit "$status"
    ;;
  *)
    echo "usage: debian11.sh symbols|run BUILD_DIR [ROOT]" >&2
    exit 2
    ;;
esac
