#!/usr/bin/env bash
# The feature version (17, 21, 25, ...) of a java command, from the first line of its -version.
#   bench/java_feature.sh JAVA
set -euo pipefail
"$1" -version 2>&1 | sed -nE '1s/^[^"]*"(1\.)?([0-9]+).*/\2/p'
