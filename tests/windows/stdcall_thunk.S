# Calls a function the way a host built by another compiler may: arguments pushed last to first
# onto a stack aligned to only 4 bytes (ESP = misalignment mod 32 at the call), with known values
# in every callee-saved register. Afterwards it checks that the callee removed exactly its
# arguments and restored those registers.
#
# uint32_t lb_call_stdcall(const void* fn, const uint32_t* args, uint32_t arg_count,
#                          uint32_t misalignment, uint32_t* result);
#
# Returns 0 when all is well, else the sum of: 1 ESP wrong after the call, 2 EBX, 4 ESI, 8 EDI,
# 16 EBP changed. The callee's EAX goes to *result; lb_thunk_call_esp holds ESP at the call.

        .text
        .globl  _lb_call_stdcall
_lb_call_stdcall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    %esp, saved_esp
        movl    8(%ebp), %eax
        movl    %eax, target
        movl    24(%ebp), %eax
        movl    %eax, result_ptr
        movl    12(%ebp), %esi
        movl    16(%ebp), %ecx
        movl    20(%ebp), %edx

        # Room below the caller's frame, then ESP such that pushing the arguments leaves
        # ESP = misalignment mod 32.
        andl    $-32, %esp
        subl    $512, %esp
        leal    (%edx,%ecx,4), %eax
        andl    $31, %eax
        addl    %eax, %esp
        movl    %esp, expected_esp

1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b

2:      movl    %esp, _lb_thunk_call_esp
        movl    $0x0B0B0B0B, %ebx
        movl    $0x51515151, %esi
        movl    $0xD1D1D1D1, %edi
        movl    $0xBEBEBEBE, %ebp
        call    *target

        xorl    %ecx, %ecx
        cmpl    expected_esp, %esp
        je      3f
        orl     $1, %ecx
3:      cmpl    $0x0B0B0B0B, %ebx
        je      4f
        orl     $2, %ecx
4:      cmpl    $0x51515151, %esi
        je      5f
        orl     $4, %ecx
5:      cmpl    $0xD1D1D1D1, %edi
        je      6f
        orl     $8, %ecx
6:      cmpl    $0xBEBEBEBE, %ebp
        je      7f
        orl     $16, %ecx

7:      movl    result_ptr, %edx
        movl    %eax, (%edx)
        movl    saved_esp, %esp
        movl    %ecx, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .data
        .align  4
saved_esp:      .long 0
expected_esp:   .long 0
target:         .long 0
result_ptr:     .long 0
        .globl  _lb_thunk_call_esp
_lb_thunk_call_esp:
        .long   0
