#!/usr/bin/env bash
# check_isolated.sh NM OBJDUMP OBJECT...: the kernel objects of one build
# (kernels_*, and fused_* for the fused kernels).
# Fails when a kernel object defines a symbol of the standard library, or
# when a function of the AVX2 object that lies outside pagefilter::detail::avx2 (one
# that another object may define too) holds an instruction from beyond the
# baseline. Meaningful in a build without optimisation, where nothing is
# inlined; it also checks that the AVX2 functions do use the wide registers,
# so that it cannot pass on an object built without them.
set -euo pipefail
nm=$1 objdump=$2
shift 2
failed=0
for object in $(printf "%s" "$*" | tr ";" " "); do
  case $object in
    *kernels_scalar*) isa=scalar ;; *kernels_sse2*) isa=sse2 ;;
    *kernels_avx2*) isa=avx2 ;; *kernels_neon*) isa=neon ;; *) continue ;;
  esac
  # Code and shared (weak, unique) symbols; the library's constants are data.
  library=$("$nm" -C --defined-only "$object" |
            awk '$2 ~ /^[TtWwVvui]$/ { $1 = $2 = ""; sub(/^ +/, ""); print }' |
            grep -E '^(std::|__gnu_cxx::)' || true)
  if [ -n "$library" ]; then
    echo "$object defines standard-library code:"; echo "$library"; failed=1
  fi
  # Only a build for x86-64 has AVX2 kernels (simd/targets.h).
  [ "$isa" = avx2 ] || continue
  "$nm" -C --defined-only "$object" | grep -qE 'pagefilter::detail::avx2::k(Fused)?Kernels' || continue
  # Function name -> whether it uses a VEX-encoded or BMI/POPCNT instruction.
  report=$("$objdump" -d -C --no-show-raw-insn "$object" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); wide[name] = 0; next }
    name != "" && $0 ~ /\t(v[a-z0-9]+|tzcnt|popcnt)[ \t]/ { wide[name] = 1 }
    END { for (n in wide) print wide[n] "\t" n }')
  if [ -z "$report" ]; then
    echo "$object: no functions"; failed=1; continue
  fi
  outside=$(printf '%s\n' "$report" | awk -F'\t' '$1 == 1 && $2 !~ /(^| )pagefilter::detail::avx2::/ { print $2 }')
  if [ -n "$outside" ]; then
    echo "$object: AVX2 code outside pagefilter::detail::avx2:"; echo "$outside"; failed=1
  fi
  if ! printf '%s\n' "$report" | grep -qE $'^1\t(.* )?pagefilter::detail::avx2::'; then
    echo "$object: no AVX2 instruction in pagefilter::detail::avx2"; failed=1
  fi
  echo "$object: $(printf '%s\n' "$report" | grep -c $'^1\t') AVX2 functions, all in pagefilter::detail::avx2;" \
       "$(printf '%s\n' "$report" | grep -c $'^0\t') baseline ones"
done
exit "$failed"
