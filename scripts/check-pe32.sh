#!/usr/bin/env bash
# Static checks of the 32-bit Windows program: that it is a PE32 (i686) GUI program,
# that it needs no DLL beyond the system's, and that it carries its version resource,
# its icon group and its manifest. Nothing is run.
#
#   scripts/check-pe32.sh [path/to/Tavrel.exe]     (default: build/win32/Tavrel.exe)
#
# Exits with 1 and names every failed check; 2 when the tools or the file are missing.
set -uo pipefail

exe=${1:-"$(dirname "$0")/../build/win32/Tavrel.exe"}
objdump=i686-w64-mingw32-objdump
windres=i686-w64-mingw32-windres
for tool in "$objdump" "$windres"; do
  command -v "$tool" >/dev/null || { echo "check-pe32: $tool not found" >&2; exit 2; }
done
[ -f "$exe" ] || { echo "check-pe32: no such file: $exe" >&2; exit 2; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

# An x86_64 or non-PE file is not readable by the i686 tools: that is a failure too.
headers=$("$objdump" -p "$exe" 2>&1) || {
  echo "FAIL: $objdump cannot read $exe as an i686 PE file"
  exit 1
}

# --- The file's kind
grep -q 'file format pei-i386' <<<"$headers" && pass "pei-i386" || fail "not a pei-i386 file"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" && pass "PE32 optional header" ||
  fail "optional header is not PE32 (magic 010b)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" && pass "Windows GUI subsystem" ||
  fail "subsystem is not Windows GUI"

# --- Imports: the system's own DLLs only (a MinGW runtime DLL would have to be shipped)
system_dlls='kernel32|user32|advapi32|ws2_32|shell32|gdi32|version|msvcrt|api-ms-win-crt-[a-z0-9-]+'
allowed="^($system_dlls)\\.dll\$"
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ ${#dlls[@]} -gt 0 ] || fail "no imported DLLs found"
for dll in "${dlls[@]}"; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ $lower =~ $allowed ]] && pass "imports $dll" || fail "imports $dll, which is not a system DLL"
done

# --- Resources, read back as resource-script text. The expected values are those of
# cmake/Version.cmake, the one source of the version resource.
if ! resources=$("$windres" -i "$exe" -J coff -O rc 2>&1); then
  fail "resources cannot be read: $resources"
  resources=""
fi

# The language in force at the version block: the last LANGUAGE line before it.
version_language=$(awk '/^LANGUAGE /{lang=$0} /^1 VERSIONINFO/{print lang; exit}' <<<"$resources")
[ "$version_language" = "LANGUAGE 9, 2" ] && pass "version resource in English (United Kingdom)" ||
  fail "version resource language is '${version_language:-none}', not LANGUAGE 9, 2 (0x0809)"

expect_line() {  # description, fixed text that must appear on a line of its own (trimmed)
  if sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$resources" | grep -Fxq -- "$2"; then
    pass "$1"
  else
    fail "$1: no line '$2'"
  fi
}
expect_line "file version" "FILEVERSION 1, 0, 2, 21"
expect_line "product version" "PRODUCTVERSION 1, 0, 2, 21"
expect_line "file flags mask" "FILEFLAGSMASK 0x3f"
expect_line "operating system VOS__WINDOWS32" "FILEOS 0x4"
expect_line "file type VFT_APP" "FILETYPE 0x1"
expect_line "translation 0809 / 1252" 'VALUE "Translation", 0x809, 1252'

# The string table, every key in its order with its value.
expected_strings='VALUE "CompanyName", "Tavrel developers"
VALUE "FileDescription", ""
VALUE "FileVersion", "1.0.2.21"
VALUE "InternalName", "Tavrel"
VALUE "LegalCopyright", "Copyright (C) 2008 Tavrel developers"
VALUE "LegalTrademarks", ""
VALUE "OriginalFilename", "Tavrel.exe"
VALUE "ProductName", "Tavrel"
VALUE "ProductVersion", "1.0"
VALUE "Comments", ""
VALUE "FileDate", "31 Jul 2008"'
strings=$(awk '/BLOCK "080904E4"/{inside=1; next} inside && /^[[:space:]]*END/{exit}
               inside && /VALUE/{sub(/^[[:space:]]+/, ""); print}' <<<"$resources")
if [ "$strings" = "$expected_strings" ]; then
  pass "string table 080904E4 with its 11 entries in order"
else
  fail "string table 080904E4 differs:"
  diff <(echo "$expected_strings") <(echo "$strings") | sed 's/^/      /'
fi

# The icon group: 48, 32 and 16 pixels, 32 bits each.
group=$(awk '/^"MAINICON" 14/{inside=1} inside{print} inside && /^END/{exit}' <<<"$resources")
[ -n "$group" ] && pass "icon group MAINICON" || fail "no icon group MAINICON"
for size in '\060\060' '\040\040' '\020\020'; do
  grep -Fq "\"$size\\000\\000\", 1, 32," <<<"$group" &&
    pass "MAINICON image $size (octal) at 32 bits" ||
    fail "MAINICON has no 32-bit image of size $size (octal)"
done

# The manifest: resource 1 of type 24, asking for asInvoker without UI access.
grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$resources" && pass "manifest resource" ||
  fail "no manifest resource"
grep -q 'level=""asInvoker"" uiAccess=""false""' <<<"$resources" &&
  pass "asInvoker, no UI access" ||
  fail "manifest does not ask for asInvoker without UI access"
grep -q 'Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' <<<"$resources" &&
  pass "common controls version 6" || fail "manifest does not ask for common controls 6"
# The status window scales itself by the screen's resolution: no bitmap stretching.
grep -q '<dpiAware xmlns=""http://schemas.microsoft.com/SMI/2005/WindowsSettings"">true</dpiAware>' \
  <<<"$resources" && pass "DPI-aware" || fail "manifest does not mark the program DPI-aware"
[ "$(grep -c '^1 VERSIONINFO' <<<"$resources")" = 1 ] && pass "one version resource" ||
  fail "not exactly one version resource"

if [ "$failures" -gt 0 ]; then
  echo "check-pe32: $failures check(s) failed for $exe"
  exit 1
fi
echo "check-pe32: all checks passed for $exe"
