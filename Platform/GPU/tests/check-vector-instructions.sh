#!/bin/sh
# Fails when a function of the GPU library outside its vectorised variants holds an
# AVX instruction (VEX or EVEX encoded, or one on ymm/zmm/mask registers). The variants
# are what the run-time CPU checks guard: the functions of the namespaces avx2 and
# avx2_viewfinder and the F16C half conversions. Anything else runs on every x86-64 CPU
# and must be baseline code.
#
# Usage: check-vector-instructions.sh <objdump> <library or object>...
set -eu
objdump=$1
shift
"$objdump" -d -C --no-show-raw-insn "$@" | awk '
    # A function starts: "0000000000001234 <name(args)>:"
    /^[0-9a-f]+ <.*>:$/ {
        name = $0
        sub(/^[0-9a-f]+ </, "", name)
        sub(/>:$/, "", name)
        gated = (name ~ /::avx2(_viewfinder)?::/ || name ~ /F16C\(/)
        if (gated) gatedCount++
        next
    }
    # An instruction: "    1234:\tmnemonic operands" (GNU objdump; the LLVM one puts spaces
    # before the tab)
    /^ +[0-9a-f]+: *\t/ {
        line = $0
        sub(/^ +[0-9a-f]+: *\t/, "", line)
        split(line, part, /[ \t]+/)
        mnemonic = part[1]
        vex = (mnemonic ~ /^v/ && mnemonic !~ /^(verr|verw|vmcall|vmlaunch|vmresume|vmread|vmwrite|vmxon|vmxoff|vmptrld|vmptrst|vmclear|vmfunc)$/)
        wide = (line ~ /%[yz]mm[0-9]/ || line ~ /%k[0-7]/)
        if ((vex || wide) && !gated) {
            if (!(name in reported)) {
                reported[name] = 1
                bad++
                if (bad <= 20) print "AVX instruction outside the vectorised variants: " name ": " line
            }
        }
        if ((vex || wide) && gated) gatedAvx++
    }
    END {
        if (gatedAvx == 0) {
            print "no AVX instruction found in the vectorised variants: the check sees nothing"
            exit 1
        }
        if (bad > 0) {
            print bad " function(s) outside the vectorised variants hold AVX instructions"
            exit 1
        }
        print "AVX instructions only in the vectorised variants (" gatedCount " functions)"
    }'
