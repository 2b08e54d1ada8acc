# Shared by the scripts: repository root, job count, configure-and-build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# kpx_build <dir> <cmake args...>: configure (once) and build into build/<dir>.
# A new build folder uses Ninja; an existing one keeps its generator. With
# KPX_TARGETS set (a list), only those targets and what they need are built.
kpx_build() {
  local dir="$ROOT/build/$1"; shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$ROOT" -B "$dir" "${generator[@]}" -DKPX_WERROR=ON "$@" >/dev/null
  local targets=()
  for t in ${KPX_TARGETS:-}; do
    targets+=(--target "$t")
  done
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}
