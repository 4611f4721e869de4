#!/usr/bin/env bash
# check_isolated.sh NM OBJDUMP OBJECT...: the kernel objects of one build
# (scalar, sse2, avx2, avx512, neon; the others are passed over).
# Fails when a kernel object defines a symbol of the standard library, or
# when a function of an object compiled for instructions chosen at run time
# (avx2, avx512) that lies outside that set's namespace (one that another
# object may define too) holds an instruction from beyond the baseline.
# Meaningful in a build without optimisation, where nothing is inlined; it
# also checks that the set's own functions do use its registers, so that it
# cannot pass on an object built without them.
set -euo pipefail
nm=$1 objdump=$2
shift 2
failed=0
for object in $(printf "%s" "$*" | tr ";" " "); do
  case ${object##*/} in
    scalar.*) isa=scalar ;; sse2.*) isa=sse2 ;; avx2.*) isa=avx2 ;; avx512.*) isa=avx512 ;;
    neon.*) isa=neon ;; *) continue ;;
  esac
  symbols=$("$nm" -C --defined-only "$object")
  # Code and shared (weak, unique) symbols; the library's constants are data.
  library=$(printf '%s\n' "$symbols" |
            awk '$2 ~ /^[TtWwVvui]$/ { $1 = $2 = ""; sub(/^ +/, ""); print }' |
            grep -E '^(std::|__gnu_cxx::)' || true)
  if [ -n "$library" ]; then
    echo "$object defines standard-library code:"; echo "$library"; failed=1
  fi
  # The registers that show a set's own code: AVX2's 32-byte ones, AVX-512's
  # 64-byte and mask ones.
  case $isa in
    avx2) own='%ymm' ;; avx512) own='%(zmm|k[1-7])' ;; *) continue ;;
  esac
  # Only a build for x86-64 has these kernels (simd/targets.h).
  # (Not grep -q on a pipe: it may stop reading early, failing the pipe.)
  [[ $symbols == *"pagefilter::detail::$isa::kKernels"* ]] || continue
  # Function name -> whether it uses an instruction beyond the baseline (VEX
  # and EVEX encoded ones, the mask registers' own, BMI1, BMI2, POPCNT,
  # LZCNT), and whether it uses the set's own registers.
  report=$("$objdump" -d -C --no-show-raw-insn "$object" | awk -v own="$own" '
    /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); wide[name] = 0; mine[name] = 0; next }
    name != "" && $0 ~ /\t(v[a-z0-9]+|k[a-z]+[bwdq]|tzcnt|lzcnt|popcnt|andn|blsr|blsi|blsmsk|bextr|bzhi|pdep|pext|shlx|shrx|sarx|rorx|mulx)[ \t]/ { wide[name] = 1 }
    name != "" && $0 ~ own { mine[name] = 1 }
    END { for (n in wide) print wide[n] "\t" mine[n] "\t" n }')
  if [ -z "$report" ]; then
    echo "$object: no functions"; failed=1; continue
  fi
  namespace="pagefilter::detail::$isa::"
  outside=$(printf '%s\n' "$report" | awk -F'\t' -v ns="$namespace" '$1 == 1 && $3 !~ ("(^| )" ns) { print $3 }')
  if [ -n "$outside" ]; then
    echo "$object: $isa code outside ${namespace%::}:"; echo "$outside"; failed=1
  fi
  if ! printf '%s\n' "$report" | awk -F'\t' -v ns="$namespace" '$2 == 1 && $3 ~ ("(^| )" ns) { found = 1 } END { exit !found }'; then
    echo "$object: no function in ${namespace%::} uses the set's registers"; failed=1
  fi
  echo "$object: $(printf '%s\n' "$report" | grep -c $'^1\t') $isa functions, all in ${namespace%::};" \
       "$(printf '%s\n' "$report" | grep -c $'^0\t') baseline ones"
done
exit "$failed"
