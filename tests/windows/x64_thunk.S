# Calls a function the way any 64-bit Windows host may: the first four arguments in RCX, RDX,
# R8 and R9, the rest on the stack above 32 bytes of shadow space, RSP at the call = misalignment
# mod 32 (0 or 16), and known values in every callee-saved register, general and XMM6 to XMM15.
# Afterwards it checks that RSP is where it was and that those registers hold their values.
#
# uint32_t lb_call_x64(const void* fn, const uint64_t* args, uint64_t arg_count,
#                      uint64_t misalignment, uint64_t* result);
#
# Returns 0 when all is well, else a bit per register that changed: 1 RSP, 2 RBX, 4 RBP, 8 RDI,
# 16 RSI, 32 R12, 64 R13, 128 R14, 256 R15, then 512 << (n - 6) for XMMn (only the low 128 bits
# are callee-saved). The callee's RAX goes to *result; lb_thunk_call_rsp holds RSP at the call.

        .text
        .globl  lb_call_x64
lb_call_x64:
        # The caller's own registers: eight general ones pushed, ten XMM ones below them.
        pushq   %rbx
        pushq   %rbp
        pushq   %rdi
        pushq   %rsi
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $168, %rsp
        movdqu  %xmm6, 0(%rsp)
        movdqu  %xmm7, 16(%rsp)
        movdqu  %xmm8, 32(%rsp)
        movdqu  %xmm9, 48(%rsp)
        movdqu  %xmm10, 64(%rsp)
        movdqu  %xmm11, 80(%rsp)
        movdqu  %xmm12, 96(%rsp)
        movdqu  %xmm13, 112(%rsp)
        movdqu  %xmm14, 128(%rsp)
        movdqu  %xmm15, 144(%rsp)
        movq    %rsp, saved_rsp(%rip)
        movq    %rcx, target(%rip)
        movq    8*8+168+8+32(%rsp), %rax        # the fifth argument, above our pushes
        movq    %rax, result_ptr(%rip)
        movq    %rdx, %rsi
        movq    %r8, %rcx

        # RSP at the call: room below the caller's frame, then misalignment mod 32.
        movq    %rsp, %rax
        andq    $-32, %rax
        subq    $2048, %rax
        addq    %r9, %rax
        movq    %rax, %rsp
        movq    %rsp, lb_thunk_call_rsp(%rip)

        # Arguments 5 and on go above the shadow space.
        movq    $4, %rdx
1:      cmpq    %rcx, %rdx
        jae     2f
        movq    (%rsi,%rdx,8), %rax
        movq    %rax, (%rsp,%rdx,8)
        incq    %rdx
        jmp     1b
2:
        # The first four in registers, garbage where there are fewer.
        movq    $0x7E57AB1E7E57AB1E, %rax
        movq    %rax, %r10
        movq    %rax, %r8
        movq    %rax, %r9
        movq    %rax, %rdx
        cmpq    $0, %rcx
        je      3f
        movq    0(%rsi), %r10
        cmpq    $1, %rcx
        je      3f
        movq    8(%rsi), %rdx
        cmpq    $2, %rcx
        je      3f
        movq    16(%rsi), %r8
        cmpq    $3, %rcx
        je      3f
        movq    24(%rsi), %r9
3:      movq    %r10, %rcx

        movdqu  xmm_values+0(%rip), %xmm6
        movdqu  xmm_values+16(%rip), %xmm7
        movdqu  xmm_values+32(%rip), %xmm8
        movdqu  xmm_values+48(%rip), %xmm9
        movdqu  xmm_values+64(%rip), %xmm10
        movdqu  xmm_values+80(%rip), %xmm11
        movdqu  xmm_values+96(%rip), %xmm12
        movdqu  xmm_values+112(%rip), %xmm13
        movdqu  xmm_values+128(%rip), %xmm14
        movdqu  xmm_values+144(%rip), %xmm15
        movq    $0x0B0B0B0B0B0B0B0B, %rbx
        movq    $0xBEBEBEBEBEBEBEBE, %rbp
        movq    $0xD1D1D1D1D1D1D1D1, %rdi
        movq    $0x5151515151515151, %rsi
        movq    $0x1212121212121212, %r12
        movq    $0x1313131313131313, %r13
        movq    $0x1414141414141414, %r14
        movq    $0x1515151515151515, %r15
        call    *target(%rip)

        movq    result_ptr(%rip), %r10
        movq    %rax, (%r10)
        xorl    %r11d, %r11d
        cmpq    lb_thunk_call_rsp(%rip), %rsp
        je      4f
        orl     $1, %r11d
4:      movq    $0x0B0B0B0B0B0B0B0B, %r10
        cmpq    %r10, %rbx
        je      5f
        orl     $2, %r11d
5:      movq    $0xBEBEBEBEBEBEBEBE, %r10
        cmpq    %r10, %rbp
        je      6f
        orl     $4, %r11d
6:      movq    $0xD1D1D1D1D1D1D1D1, %r10
        cmpq    %r10, %rdi
        je      7f
        orl     $8, %r11d
7:      movq    $0x5151515151515151, %r10
        cmpq    %r10, %rsi
        je      8f
        orl     $16, %r11d
8:      movq    $0x1212121212121212, %r10
        cmpq    %r10, %r12
        je      9f
        orl     $32, %r11d
9:      movq    $0x1313131313131313, %r10
        cmpq    %r10, %r13
        je      10f
        orl     $64, %r11d
10:     movq    $0x1414141414141414, %r10
        cmpq    %r10, %r14
        je      11f
        orl     $128, %r11d
11:     movq    $0x1515151515151515, %r10
        cmpq    %r10, %r15
        je      12f
        orl     $256, %r11d
12:
        .irp    n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        movdqu  xmm_values+16*(\n-6)(%rip), %xmm0
        pcmpeqb %xmm\n, %xmm0
        pmovmskb %xmm0, %eax
        cmpl    $0xFFFF, %eax
        je      13f
        orl     $(512 << (\n-6)), %r11d
13:
        .endr

        movq    saved_rsp(%rip), %rsp
        movl    %r11d, %eax
        movdqu  0(%rsp), %xmm6
        movdqu  16(%rsp), %xmm7
        movdqu  32(%rsp), %xmm8
        movdqu  48(%rsp), %xmm9
        movdqu  64(%rsp), %xmm10
        movdqu  80(%rsp), %xmm11
        movdqu  96(%rsp), %xmm12
        movdqu  112(%rsp), %xmm13
        movdqu  128(%rsp), %xmm14
        movdqu  144(%rsp), %xmm15
        addq    $168, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rsi
        popq    %rdi
        popq    %rbp
        popq    %rbx
        ret

        .section .rdata, "dr"
        .align  16
# A different value in every byte of every register.
xmm_values:
        .irp    n, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .byte   \n*16+0, \n*16+1, \n*16+2, \n*16+3, \n*16+4, \n*16+5, \n*16+6, \n*16+7
        .byte   \n*16+8, \n*16+9, \n*16+10, \n*16+11, \n*16+12, \n*16+13, \n*16+14, \n*16+15
        .endr

        .data
        .align  8
saved_rsp:      .quad 0
target:         .quad 0
result_ptr:     .quad 0
        .globl  lb_thunk_call_rsp
lb_thunk_call_rsp:
        .quad   0
