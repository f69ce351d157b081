#!/bin/sh
# Installs what is missing, builds, and starts the application.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
exec "$top/build/src/app/korvu" "$@"
