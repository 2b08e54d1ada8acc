# Shared by the scripts: repository root, job count, configure-and-build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# kpx_build <dir> <cmake args...>: configure (once) and build into build/<dir>.
kpx_build() {
  local dir="$ROOT/build/$1"; shift
  cmake -S "$ROOT" -B "$dir" -DKPX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
