#!/bin/sh
# Fails when a function of the GPU library outside its vectorised variants holds an
# AVX instruction (VEX or EVEX encoded, or one on ymm/zmm/mask registers), or outside
# them and the SSE4.1 variants an SSE3, SSSE3 or SSE4 one. The variants are what the
# run-time CPU checks guard: the functions of the namespaces avx2, avx2_viewfinder and
# avx (the recording kernels' AVX variant) and the F16C half conversions, and those of
# sse41 and sse41_viewfinder. Anything else
# runs on every x86-64 CPU and must be baseline (SSE2) code.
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
        gated = (name ~ /::avx2?(_viewfinder)?::/ || name ~ /F16C\(/)
        sseGated = gated || name ~ /::sse41(_viewfinder)?::/
        if (gated) gatedCount++
        if (sseGated && !gated) sseGatedCount++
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
        # SSE3, SSSE3 and SSE4.1/4.2 mnemonics (legacy encoding; SSE2 has pminsw, pmaxub,
        # pextrw and pinsrw of its own).
        sse4 = (mnemonic ~ /^(haddp[sd]|hsubp[sd]|addsubp[sd]|movshdup|movsldup|movddup|lddqu|pshufb|pmaddubsw|pmulhrsw|palignr|phadd(w|d|sw)|phsub(w|d|sw)|pabs[bwd]|psign[bwd]|pblendvb|blendvp[sd]|blendp[sd]|pblendw|round[ps][sd]|pmulld|pmuldq|pminsb|pminsd|pminuw|pminud|pmaxsb|pmaxsd|pmaxuw|pmaxud|pmovzx[a-z]*|pmovsx[a-z]*|ptest|pcmpeqq|pcmpgtq|packusdw|pextr[bdq]|pinsr[bdq]|extractps|insertps|dpp[sd]|mpsadbw|phminposuw|movntdqa|crc32[a-z]*|pcmp[ei]str[im])$/)
        if (sse4 && !sseGated) {
            if (!(name in sseReported)) {
                sseReported[name] = 1
                sseBad++
                if (sseBad <= 20) print "SSE3/SSSE3/SSE4 instruction outside the vectorised variants: " name ": " line
            }
        }
        if (sse4 && sseGated && !gated) sseGatedSse4++
    }
    END {
        if (gatedAvx == 0) {
            print "no AVX instruction found in the vectorised variants: the check sees nothing"
            exit 1
        }
        if (sseGatedSse4 == 0) {
            print "no SSE4 instruction found in the SSE4.1 variants: the check sees nothing"
            exit 1
        }
        if (bad > 0 || sseBad > 0) {
            if (bad > 0) print bad " function(s) outside the vectorised variants hold AVX instructions"
            if (sseBad > 0) print sseBad " function(s) outside the vectorised variants hold SSE3/SSSE3/SSE4 instructions"
            exit 1
        }
        print "AVX instructions only in the vectorised variants (" gatedCount " functions), SSE4 ones there and in the SSE4.1 variants (" sseGatedCount " functions)"
    }'
