#!/usr/bin/env bash
# Style and static checks: clang-format on every source file, clang-tidy (.clang-tidy) on every .cpp (one
# process per core), and the layers of src/ (check-layers.py).
#   lint.sh          check; exit 1 when something is to be mended
#   lint.sh --fix    let clang-format rewrite the files
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi

status=0
/usr/bin/python3 scripts/check-layers.py || status=1
clang-format --dry-run --Werror "${sources[@]}" || status=1

cmake -S . -B build -G Ninja >/dev/null  # writes build/compile_commands.json
mapfile -t units < <(git ls-files 'src/*.cpp')
# One clang-tidy per file, as many at once as there are cores: each spends its time parsing headers alone.
printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build --quiet 2>/dev/null | grep -E 'warning:|error:' && status=1
exit $status
