#!/usr/bin/env bash
# Type-checks index.d.ts and stream.d.ts as users see them: the files of
# types/ against the package installed from its tarball, with TypeScript and
# @types/node from the npm registry (tools of this check only; the package
# has no dependency). Strict, without skipLibCheck, with and without the
# esnext.disposable library.
#
#   wasm/test/typecheck.sh [BUILD_DIR]        (default: build/wasm)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/wasm}" && pwd)
project=$build/typecheck-project
rm -rf "$project"
mkdir -p "$project"
cp "$here"/types/*.ts "$project/"
cd "$project"
echo '{ "name": "pagefilter-typecheck", "private": true, "type": "module" }' > package.json
npm install --silent --no-audit --no-fund --no-package-lock typescript@5 @types/node@18 "$(ls "$build"/pagefilter-*.tgz)"
common=(--noEmit --strict --skipLibCheck false --module nodenext --moduleResolution nodenext --target es2022)
npx tsc "${common[@]}" --lib es2022 --types node node.ts
npx tsc "${common[@]}" --lib esnext --types node node.ts
for lib in es2022,dom es2022,dom,esnext.disposable; do
  printf '{ "compilerOptions": { "types": [] }, "files": ["web.ts"] }' > tsconfig.json
  npx tsc -p . "${common[@]}" --lib "$lib"
done
echo "typecheck: the declarations check"
