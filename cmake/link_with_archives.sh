#!/usr/bin/env bash
# A linker launcher (CMake's CXX_LINKER_LAUNCHER) that links some system libraries from their
# static archives instead of their shared objects, for one target. Usage:
#   link_with_archives.sh NAME=ARCHIVE[:ARCHIVE...] ... -- LINK COMMAND...
# Each argument of the link command that is a shared object of the library NAME (a path whose
# file name is libNAME.so or libNAME.so.VERSION) is replaced by the archives given for NAME (the
# library's own and those it needs that are not on the command line). Every other argument is
# passed on unchanged.
set -euo pipefail

declare -A archives=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  archives["${1%%=*}"]="${1#*=}"
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: link_with_archives.sh NAME=ARCHIVE[:ARCHIVE...] ... -- LINK COMMAND..." >&2
  exit 2
fi
shift

command=()
for argument in "$@"; do
  file="${argument##*/}"
  if [[ "$argument" == /* && "$file" =~ ^lib(.+)\.so(\.[0-9]+)*$ && -n "${archives[${BASH_REMATCH[1]}]:-}" ]]; then
    IFS=':' read -r -a replacement <<<"${archives[${BASH_REMATCH[1]}]}"
    command+=("${replacement[@]}")
  else
    command+=("$argument")
  fi
done
exec "${command[@]}"
