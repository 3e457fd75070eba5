#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says, in place; with --check it
# changes nothing and fails, naming each place, when a file is laid out
# otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

# The clang-format of Debian 12: another version may lay out the same file
# differently.
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "format.sh: clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(find platform txtview pcxview rowsmode tests bench samples \
  -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "${1:-}" = --check ]; then
  exec "$format" --dry-run -Werror "${files[@]}"
fi
exec "$format" -i "${files[@]}"
