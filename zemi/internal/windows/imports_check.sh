#!/usr/bin/env bash
# The backend links only kernel32 and the C runtime: every other system
# DLL is loaded at run time from the system folder. Fails when an object
# of the given libraries imports a symbol that neither provides.
# Usage: imports_check.sh NM KERNEL32_IMPORT_LIB MSVCRT_IMPORT_LIB LIBRARY...
set -euo pipefail
nm=$1 kernel32=$2 msvcrt=$3
shift 3
allowed=$("$nm" "$kernel32" "$msvcrt" 2>/dev/null | awk '$2 != "U" && $3 ~ /^__imp_/ { print $3 }' | sort -u)
imports=$("$nm" -u "$@" | awk '$2 ~ /^__imp_/ { print $2 }' | sort -u)
[ -n "$allowed" ] || { echo "no import symbols found in $kernel32 and $msvcrt" >&2; exit 1; }
[ -n "$imports" ] || { echo "no imports found in $*: not the backend's objects?" >&2; exit 1; }
foreign=$(comm -23 <(echo "$imports") <(echo "$allowed"))
if [ -n "$foreign" ]; then
  echo "imports from neither kernel32 nor the C runtime (call them through the system-call layer):"
  echo "$foreign"
  exit 1
fi
echo "$(echo "$imports" | wc -l) imports, all from kernel32 or the C runtime"
