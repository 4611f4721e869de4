#!/usr/bin/env bash
# Builds the library as a WebAssembly module with Emscripten, the npm package
# around it (a tarball made by npm pack) and the playground.
#
#   scripts/wasm.sh [--scalar] [OUTPUT_DIR]        (default: build/wasm)
#
# Makes in OUTPUT_DIR:
#   pagefilter-VERSION.tgz    the npm package
#   package/                  what the tarball holds
#   playground/               static files: open index.html from disk, or serve the folder
#   module-simd.mjs           the module as in the package (the SSE2 kernels on WebAssembly SIMD)
#   module-scalar.mjs         with --scalar: the module with the plain C++ kernels (bench/wasm.sh)
#   cmake-simd/, cmake-scalar/  the CMake builds, with their logs beside them
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scalar=false
if [[ "${1:-}" == "--scalar" ]]; then
  scalar=true
  shift
fi
out=${1:-build/wasm}

scripts/deps.sh cmake ninja-build emscripten nodejs npm
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Debian's emscripten runs its JavaScript tools with the node found on PATH,
# and they need the modules of Debian's node packages (acorn, ...), which a
# node that is not Debian's own does not look for in /usr/share/nodejs.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

version=$(sed -n 's/^project(pagefilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(node -p 'require(process.argv[1]).version' "$root/wasm/npm/package.json")
if [[ "$version" != "$package_version" ]]; then
  echo "wasm.sh: the library is $version but wasm/npm/package.json says $package_version" >&2
  exit 1
fi

# -O3 (Release) for the kernels: at -Os or -Oz they take three times as
# long. -fwasm-exceptions when compiling and linking, so that the library's
# out-of-memory paths give a status (by Emscripten's default a C++ exception
# aborts the module). compat.h is forced into every source.
cxx_flags="-fwasm-exceptions -include $root/wasm/src/compat.h"

# The build runs a generator of the package's constants under Node.js.
# Emscripten's own choice adds --experimental-wasm-threads, which Node.js 20
# refuses and which nothing here needs.
node=$(command -v node)

build_variant() {  # name extra-compiler-flags targets...
  local name=$1 dir=$out/cmake-$1 flags=$2
  shift 2
  if ! { emcmake cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DBUILD_TESTING=OFF -DPAGEFILTER_PYTHON=OFF -DPAGEFILTER_CLI=OFF -DPAGEFILTER_WERROR=ON \
           "-DCMAKE_CROSSCOMPILING_EMULATOR=$node" "-DCMAKE_CXX_FLAGS=$cxx_flags $flags" &&
         cmake --build "$dir" --target "$@" -j2; } > "$dir.log" 2>&1; then
    tail -40 "$dir.log" >&2
    echo "wasm.sh: the $name build failed: see $dir.log" >&2
    return 1
  fi
}

echo "== WebAssembly module (SIMD)"
build_variant simd "-msimd128 -msse2" pagefilter_wasm_module pagefilter_wasm_script pagefilter_wasm_constants
cp "$out/cmake-simd/wasm/pagefilter.mjs" "$out/module-simd.mjs"
if $scalar; then
  echo "== WebAssembly module (scalar kernels)"
  build_variant scalar "" pagefilter_wasm_module
  cp "$out/cmake-scalar/wasm/pagefilter.mjs" "$out/module-scalar.mjs"
fi

echo "== npm package"
rm -rf "$out/package" "$out"/pagefilter-*.tgz
mkdir -p "$out/package/lib"
(cd wasm/npm && cp package.json README.md index.js index.d.ts stream.js stream.d.ts "$out/package/")
cp LICENSE "$out/package/"
cp wasm/npm/lib/core.js wasm/npm/lib/instance.js "$out/cmake-simd/wasm/constants.js" \
  "$out/cmake-simd/wasm/constants.d.ts" "$out/package/lib/"
cp "$out/module-simd.mjs" "$out/package/lib/module.js"
(cd "$out" && npm pack --silent ./package > /dev/null)
echo "$out/pagefilter-$version.tgz"

echo "== playground"
rm -rf "$out/playground"
mkdir -p "$out/playground"
cp wasm/playground/index.html wasm/playground/style.css wasm/playground/playground.js "$out/playground/"
# pagefilter.js: the module's classic-script loader, then lib/constants.js
# and lib/core.js as a plain script (their exports are top-level
# declarations, core.js's import of the constants is left out), then the
# package's API as window.pagefilter. A page opened from disk may not import
# an ES module, so the playground has no import.
{
  echo '// Made by scripts/wasm.sh: the pagefilter module and its API, for the playground.'
  echo '(function () {'
  cat "$out/cmake-simd/wasm/pagefilter-script.js"
  sed 's/^export //' "$out/cmake-simd/wasm/constants.js"
  # The import statement, over its lines up to the one that ends it.
  sed '/^import /,/;$/d; s/^export //' wasm/npm/lib/core.js
  echo 'window.pagefilterReady = createPagefilterModule().then((module) => (window.pagefilter = bind(module)));'
  echo '})();'
} > "$out/playground/pagefilter.js"
if grep -nE '^\s*(import|export)\b' "$out/playground/pagefilter.js"; then
  echo "wasm.sh: the playground's script still has an import or export (above)" >&2
  exit 1
fi
echo "$out/playground/index.html"
