/* The process's first instructions, in place of the C library's start file. The start file of
   glibc 2.34 and later calls __libc_start_main@GLIBC_2.34, which older systems lack, so a stub
   linked with it would not start there; this one calls the version every x86-64 glibc has,
   passing an initialiser that runs the stub's constructors (the older entry runs none of its
   own for the main program). The register protocol is the System V x86-64 process start. */
    .text
    .globl _start
    .type _start, @function
_start:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    movq %rdx, %r9                 /* the dynamic linker's finaliser */
    popq %rsi                      /* argc */
    movq %rsp, %rdx                /* argv */
    andq $-16, %rsp
    pushq %rax
    pushq %rsp                     /* stack end */
    xorl %r8d, %r8d                /* no finaliser of our own */
    leaq run_stub_constructors(%rip), %rcx
    leaq main(%rip), %rdi
    call *start_entry@GOTPCREL(%rip)
    hlt
    .cfi_endproc
    .size _start, . - _start

    .symver start_entry, __libc_start_main@GLIBC_2.2.5

    .section .note.GNU-stack, "", @progbits
