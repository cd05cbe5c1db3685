#!/usr/bin/env sh
# Checks that Windows executables import only the system's own DLLs, so they run from a bare
# folder. Usage: check_imports.sh OBJDUMP EXE...
set -eu
objdump=$1
shift
# What every Windows installation has; MinGW's runtime DLLs are not among them.
# Names compare without regard to case, as Windows takes them.
allowed="ADVAPI32.DLL COMCTL32.DLL COMDLG32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL SETUPAPI.DLL
SHELL32.DLL USER32.DLL"
status=0
for exe in "$@"; do
  # objdump's words are translated in other locales.
  dlls=$(LC_ALL=C "$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "$exe: no import table found" >&2
    status=1
  fi
  for dll in $dlls; do
    case " $(echo $allowed) " in
      *" $(echo "$dll" | tr '[:lower:]' '[:upper:]') "*) ;;
      *)
        echo "$exe needs $dll, which Windows does not have (not linked statically?)" >&2
        status=1
        ;;
    esac
  done
done
exit $status
