/*
 * Pushes the words last to first, calls with self in ECX and a pattern in EAX and EDX, then stores
 * EDX:EAX and the bytes left.
 */
#include "support/slot_call_i386.h"

// EBX keeps ESP from before the pushes, so ESP is put back whatever the callee popped. EBX minus
// the post-call ESP is bytesLeft, which is 0 when the callee popped all the pushed bytes.
asm(R"(
    .text
    .globl pnx_call_through_slot
pnx_call_through_slot:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    movl %esp, %ebx
1:  testl %edi, %edi
    jz 2f
    decl %edi
    pushl (%esi,%edi,4)
    jmp 1b
2:  movl 8(%ebp), %ecx
    movl $0x5a5a5a5a, %eax
    movl %eax, %edx
    call *12(%ebp)
    movl %ebx, %ecx
    subl %esp, %ecx
    movl %ebx, %esp
    movl 24(%ebp), %edi
    movl %eax, (%edi)
    movl %edx, 4(%edi)
    movl %ecx, 8(%edi)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
