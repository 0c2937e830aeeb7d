#!/usr/bin/env bash
# The checks that need no build, run first by scripts/test.sh: shellcheck on every shell
# script git tracks (named *.sh, or starting with a #! line that runs sh or bash), pyflakes3
# on every Python file git tracks, and clang-format-14 on every C++ file git tracks, which
# must be formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."

shell_scripts=()
while IFS= read -r -d '' file; do
  if [[ "$file" == *.sh ]] || head -n 1 -- "$file" | grep -qE '^#!(/usr/bin/env |/bin/)(ba)?sh\b'; then
    shell_scripts+=("$file")
  fi
done < <(git ls-files -z)
echo "== shellcheck: ${#shell_scripts[@]} scripts"
shellcheck -x "${shell_scripts[@]}"

python_files=()
while IFS= read -r -d '' file; do
  python_files+=("$file")
done < <(git ls-files -z '*.py')
echo "== pyflakes3: ${#python_files[@]} files"
pyflakes3 "${python_files[@]}"

cpp_files=()
while IFS= read -r -d '' file; do
  cpp_files+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
echo "== clang-format-14: ${#cpp_files[@]} files"
clang-format-14 --dry-run --Werror "${cpp_files[@]}"
