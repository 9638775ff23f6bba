#!/usr/bin/env bash
# Programs and libraries of the windows build import only from kernel32 and
# the C runtime at load time: every other system library is loaded from the
# system folder when first needed, so none of that name beside the program
# is ever taken. Fails when a library's objects import a symbol that
# neither provides, or when a program or DLL names another library in its
# import table.
# Usage: imports_check.sh NM OBJDUMP KERNEL32_IMPORT_LIB MSVCRT_IMPORT_LIB FILE...
# (FILE: a static library, or a program or DLL)
set -euo pipefail
nm=$1 objdump=$2 kernel32=$3 msvcrt=$4
shift 4
libraries=() images=()
for file in "$@"; do
  case "$file" in
    *.a) libraries+=("$file") ;;
    *) images+=("$file") ;;
  esac
done
status=0
if [ ${#libraries[@]} -gt 0 ]; then
  allowed=$("$nm" "$kernel32" "$msvcrt" 2>/dev/null | awk '$2 != "U" && $3 ~ /^__imp_/ { print $3 }' | sort -u)
  imports=$("$nm" -u "${libraries[@]}" | awk '$2 ~ /^__imp_/ { print $2 }' | sort -u)
  [ -n "$allowed" ] || { echo "no import symbols found in $kernel32 and $msvcrt" >&2; exit 1; }
  [ -n "$imports" ] || { echo "no imports found in ${libraries[*]}: not the backend's objects?" >&2; exit 1; }
  foreign=$(comm -23 <(echo "$imports") <(echo "$allowed"))
  if [ -n "$foreign" ]; then
    echo "imports from neither kernel32 nor the C runtime (call them through the system-call layer):"
    echo "$foreign"
    status=1
  else
    echo "$(echo "$imports" | wc -l) imports, all from kernel32 or the C runtime"
  fi
fi
for image in "${images[@]}"; do
  names=$("$objdump" -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  [ -n "$names" ] || { echo "$image: no import table found" >&2; exit 1; }
  foreign=$(echo "$names" | grep -viFx -e KERNEL32.dll -e msvcrt.dll || true)
  if [ -n "$foreign" ]; then
    echo "$image imports libraries at load time that are neither kernel32 nor the C runtime:"
    echo "$foreign"
    status=1
  else
    echo "$image imports only $(echo $names)"
  fi
done
exit $status
