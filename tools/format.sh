#!/usr/bin/env bash
# Puts every C++ file of the repository through clang-format with the
# repository's .clang-format.
#   bash tools/format.sh           formats them in place
#   bash tools/format.sh --check   changes nothing; names each file that
#                                  differs from its formatted form, exits 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case ${1-} in
"") ;;
--check) check=true ;;
*)
  echo "usage: $0 [--check]" >&2
  exit 2
  ;;
esac
# Tracked files and new ones not yet added, leaving out what .gitignore ignores.
files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file") # a file deleted but not yet staged is listed too
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
if ! $check; then
  clang-format --style=file -i "${files[@]}"
  exit 0
fi
differing=()
for file in "${files[@]}"; do
  clang-format --style=file "$file" | cmp -s - "$file" || differing+=("$file")
done
[ ${#differing[@]} -eq 0 ] && exit 0
echo "format: these files differ from what clang-format makes of them" \
  "(bash tools/format.sh formats them):"
printf '  %s\n' "${differing[@]}"
exit 1
