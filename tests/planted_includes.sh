#!/usr/bin/env bash
# The build keeps the layers: in a copy of the tree (the top-level CMakeLists.txt, VERSION and
# src/), a header of a higher layer planted in a source of each layer, carrier-pack included,
# stops that source's object from compiling, and a header of a lower layer does not (inside
# carrier-pack: the package writer, then pack/pe and pack/java beside each other, then pack/cli). Each
# case builds the one object it planted into, from the layer libraries alone
# (CARRIER_LAYERS_ONLY).
#   planted_includes.sh SOURCE_DIR C_COMPILER CXX_COMPILER [SYSROOT]
set -euo pipefail
src="$1" cc="$2" cxx="$3" sysroot="${4:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/carrier-layers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tree="$work/tree" build="$work/build"
mkdir -p "$tree"
cp -R "$src/CMakeLists.txt" "$src/VERSION" "$src/src" "$tree/"
cmake -S "$tree" -B "$build" -G "Unix Makefiles" -DCARRIER_LAYERS_ONLY=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" ${sysroot:+"-DCMAKE_SYSROOT=$sysroot"} >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

# source                      planted header           the object
cases="
src/support/text.cpp          platform/platform.h      fails
src/platform/worker.cpp       package/container.h      fails
src/platform/worker.cpp       support/text.h           builds
src/package/container.cpp     runtime/class_path.h     fails
src/package/container.cpp     platform/platform.h      builds
src/package/format.cpp        platform/platform.h      fails
src/runtime/class_path.cpp    launcher/launch.h        fails
src/runtime/class_path.cpp    package/container.h      builds
src/launcher/launch.cpp       pack/pack.h              fails
src/launcher/launch.cpp       runtime/class_path.h     builds
src/pack/section.cpp          launcher/launch.h        fails
src/pack/section.cpp          runtime/class_path.h     fails
src/pack/section.cpp          platform/platform.h      fails
src/pack/section.cpp          platform/utf8.h          builds
src/pack/section.cpp          package/format.h         builds
src/pack/section.cpp          support/text.h           builds
src/pack/section.cpp          pack/pe/pe_image.h       fails
src/pack/section.cpp          pack/java/app_inputs.h   fails
src/pack/section.cpp          pack/cli/cli.h           fails
src/pack/pe/pe_image.cpp      pack/java/app_inputs.h   fails
src/pack/pe/pe_image.cpp      pack/cli/cli.h           fails
src/pack/pe/pe_image.cpp      pack/file_io.h           builds
src/pack/java/app_inputs.cpp  pack/pe/pe_image.h       fails
src/pack/java/app_inputs.cpp  pack/cli/option_table.h  fails
src/pack/java/app_inputs.cpp  platform/platform.h      fails
src/pack/java/app_inputs.cpp  pack/pack.h              builds
src/pack/cli/report.cpp       launcher/launch.h        fails
src/pack/cli/report.cpp       pack/pe/win_resources.h  builds
src/pack/cli/report.cpp       pack/java/main_check.h   builds
"
bad=0
while read -r file header expected; do
  [ -n "$file" ] || continue
  cp "$tree/$file" "$work/saved"
  { echo "#include \"$header\""; cat "$work/saved"; } >"$tree/$file"
  # The Makefile of the source's folder (src/pack has its own, for its subfolders too) builds one
  # object by name.
  case "$file" in
    src/pack/*) dir="$build/src/pack" object="${file#src/pack/}.o" ;;
    *) dir="$build" object="$file.o" ;;
  esac
  if make -C "$dir" "$object" >"$work/out" 2>&1; then got=builds; else got=fails; fi
  cp "$work/saved" "$tree/$file"
  if [ "$got" = fails ] && ! grep -Eq "$header('|\"|:)? *(: No such file|file not found)" "$work/out"; then
    got="fails for another reason"
  fi
  if [ "$got" = "$expected" ]; then
    echo "ok: $file with $header $got"
  else
    echo "FAILED: $file with $header: expected it $expected, it $got"
    cat "$work/out"
    bad=1
  fi
done <<<"$cases"
exit "$bad"
